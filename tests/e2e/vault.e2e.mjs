// The backup vault end to end through the browser host: enable it on a
// temporary folder, compress two photos with handle_images, and check the
// copies, the "auto_backup_completed" event, the history and a verification.
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { assert, run, startHost } from './harness.mjs';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/** An RGB PNG of `size` x `size` pixels: a gradient tinted by `tint`. */
function makePng(size, tint) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  const rows = [];
  for (let y = 0; y < size; y++) {
    const row = Buffer.alloc(1 + size * 3); // filter byte 0
    for (let x = 0; x < size; x++) {
      row[1 + x * 3] = (x * 7 + tint) & 0xff;
      row[2 + x * 3] = (y * 5) & 0xff;
      row[3 + x * 3] = (x * y + tint * 3) & 0xff;
    }
    rows.push(row);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** Calls a command the way the page does; answers {ok, value|error}. */
async function call(host, name, args) {
  const response = await fetch(`${host.origin}/ipc/${name}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Pravolin-Token': host.token },
    body: JSON.stringify(args),
  });
  assert(response.status === 200, `${name} answered HTTP ${response.status}`);
  return response.json();
}

async function value(host, name, args = {}) {
  const answer = await call(host, name, args);
  assert(answer.ok === true, `${name} was rejected: ${JSON.stringify(answer)}`);
  return answer.value;
}

/** Listens to the event stream; `waitFor(name)` resolves with the next such event's payload. */
async function listen(host) {
  const controller = new AbortController();
  const response = await fetch(`${host.origin}/events`, {
    headers: { 'X-Pravolin-Token': host.token },
    signal: controller.signal,
  });
  const events = [];
  const waiters = [];
  const settle = () => {
    for (const waiter of [...waiters]) {
      const index = events.findIndex((e) => e.name === waiter.name);
      if (index >= 0) {
        const [event] = events.splice(index, 1);
        waiters.splice(waiters.indexOf(waiter), 1);
        waiter.resolve(event.payload);
      }
    }
  };
  let connected;
  const ready = new Promise((r) => (connected = r));
  (async () => {
    const decoder = new TextDecoder();
    let buffer = '';
    try {
      for await (const bytes of response.body) {
        buffer += decoder.decode(bytes, { stream: true });
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          if (block.startsWith(': connected')) connected();
          const name = /^event: (.*)$/m.exec(block)?.[1];
          const data = [...block.matchAll(/^data: (.*)$/gm)].map((m) => m[1]).join('\n');
          if (name) events.push({ name, payload: JSON.parse(data) });
        }
        settle();
      }
    } catch (error) {
      if (error.name !== 'AbortError') throw error;
    }
  })();
  await ready;
  return {
    waitFor(name, timeout = 30000) {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no "${name}" event`)), timeout);
        waiters.push({ name, resolve: (p) => (clearTimeout(timer), resolve(p)) });
        settle();
      });
    },
    names: () => events.map((e) => e.name),
    close: () => controller.abort(),
  };
}

async function withHost(fn) {
  const host = await startHost();
  const work = mkdtempSync(join(tmpdir(), 'prv-e2e-vault-'));
  let events;
  try {
    events = await listen(host);
    await fn(host, events, work);
  } finally {
    events?.close();
    const ended = await host.stop();
    rmSync(work, { recursive: true, force: true });
    assert(ended.code === 0, `the browser host ended with ${JSON.stringify(ended)}`);
  }
}

const sorted = (folder) => readdirSync(folder).sort();

await run([
  [
    'the photos of a compression run are backed up, recorded and verified',
    () =>
      withHost(async (host, events, work) => {
        const vault = join(work, 'backups', 'deep', 'vault');
        const red = join(work, 'red.png');
        const blue = join(work, 'blue.png');
        writeFileSync(red, makePng(24, 10));
        writeFileSync(blue, makePng(32, 90));

        const status0 = await value(host, 'get_vault_status');
        assert(status0.enabled === false && status0.history_count === 0, `fresh status ${JSON.stringify(status0)}`);
        assert(
          (await value(host, 'set_vault_settings', { vaultEnabled: true, backupPath: vault, verificationMethod: 'Full' })) ===
            null,
          'set_vault_settings answered a value',
        );
        const status1 = await value(host, 'get_vault_status');
        assert(
          status1.enabled === true && status1.path === vault && status1.verification_method === 'full',
          `status after enabling ${JSON.stringify(status1)}`,
        );

        const photos = [red, blue].map((path) => ({ data: '', filename: path.split('/').pop(), path }));
        const backedUp = events.waitFor('auto_backup_completed');
        const results = await value(host, 'handle_images', { images: photos, options: { format: 'webp_lossy', quality: 80 } });
        assert(results.length === 2 && results.every((r) => r.error === null), `results ${JSON.stringify(results)}`);
        const payload = await backedUp;
        assert(payload.count === 2 && payload.path === vault, `event payload ${JSON.stringify(payload)}`);

        assert(JSON.stringify(sorted(vault)) === '["blue.png","red.png"]', `vault holds ${sorted(vault)}`);
        assert(readFileSync(join(vault, 'red.png')).equals(readFileSync(red)), 'the red copy differs');
        assert(readFileSync(join(vault, 'blue.png')).equals(readFileSync(blue)), 'the blue copy differs');

        const history = await value(host, 'get_backup_history');
        assert(history.length === 2, `history ${JSON.stringify(history)}`);
        for (const record of history) {
          assert(record.success === true && record.error === null && record.method === 'full', JSON.stringify(record));
          assert(record.backup_path.startsWith(`${vault}/`), `copy outside the vault: ${record.backup_path}`);
          assert(typeof record.verified_at.secs_since_epoch === 'number', JSON.stringify(record.verified_at));
        }
        assert((await value(host, 'get_backup_history', { limit: 1 })).length === 1, 'limit 1 gave another count');

        const report = await value(host, 'verify_vault_now');
        assert(
          JSON.stringify(report) === '{"errors":[],"failed":0,"success":true,"total":2,"verified":2}',
          `verification ${JSON.stringify(report)}`,
        );
        const status2 = await value(host, 'get_vault_status');
        assert(status2.history_count === 2 && status2.last_verified !== null, `status ${JSON.stringify(status2)}`);

        // A second run with the red photo changed: its copy takes the next
        // number, and verification checks that newest copy.
        writeFileSync(red, makePng(20, 200));
        const again = events.waitFor('auto_backup_completed');
        await value(host, 'handle_images', { images: [photos[0]], options: { format: 'webp_lossy', quality: 80 } });
        assert((await again).count === 1, 'the second run backed up another count');
        assert(
          JSON.stringify(sorted(vault)) === '["blue.png","red (1).png","red.png"]',
          `vault holds ${sorted(vault)}`,
        );
        assert(readFileSync(join(vault, 'red (1).png')).equals(readFileSync(red)), 'the newest red copy differs');
        const report2 = await value(host, 'verify_vault_now');
        assert(
          JSON.stringify(report2) === '{"errors":[],"failed":0,"success":true,"total":1,"verified":1}',
          `second verification ${JSON.stringify(report2)}`,
        );
      }),
  ],
  [
    'an open bypass window skips the backup',
    () =>
      withHost(async (host, events, work) => {
        const vault = join(work, 'vault');
        const photo = join(work, 'photo.png');
        writeFileSync(photo, makePng(16, 40));
        await value(host, 'set_vault_settings', { vaultEnabled: true, backupPath: vault, verificationMethod: 'size' });
        assert((await value(host, 'request_bypass')) === null, 'request_bypass answered a value');
        const bypass = await value(host, 'check_bypass_status');
        assert(bypass.active === true && bypass.remaining_seconds >= 299, `bypass ${JSON.stringify(bypass)}`);
        const done = events.waitFor('image_done');
        await value(host, 'handle_images', {
          images: [{ data: '', filename: 'photo.png', path: photo }],
          options: { format: 'webp_lossy', quality: 80 },
        });
        await done;
        assert(!events.names().includes('auto_backup_completed'), 'a backup was made inside the bypass window');
        assert((await value(host, 'get_backup_history')).length === 0, 'a backup was recorded inside the window');
      }),
  ],
]);
