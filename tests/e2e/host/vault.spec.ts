// The backup vault through the real browser host and core: enable it on a
// temporary folder, compress two photos with handle_images, and check the
// copies, the "auto_backup_completed" event, the history and a verification.

import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { BrowserHost } from '../support/browser-host';
import { expect, test } from '../support/fixtures';
import { gradientPng } from '../support/photos';

/** A command's answer value; fails the test on a rejection. */
async function value(host: BrowserHost, name: string, args: object = {}): Promise<any> {
  const response = await fetch(`${host.origin}/ipc/${name}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Pravolin-Token': host.token },
    body: JSON.stringify(args),
  });
  expect(response.status, `${name} HTTP status`).toBe(200);
  const answer = await response.json();
  expect(answer, `${name} answer`).toMatchObject({ ok: true });
  return answer.value;
}

interface Event {
  name: string;
  payload: any;
}

/** The event stream, read from the core's own endpoint. */
async function listen(host: BrowserHost) {
  const controller = new AbortController();
  const response = await fetch(`${host.origin}/events`, {
    headers: { 'X-Pravolin-Token': host.token },
    signal: controller.signal,
  });
  const events: Event[] = [];
  let connected!: () => void;
  const ready = new Promise<void>((resolve) => (connected = resolve));
  void (async () => {
    const decoder = new TextDecoder();
    let buffer = '';
    try {
      for await (const bytes of response.body as unknown as AsyncIterable<Uint8Array>) {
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
      }
    } catch {
      // Aborted at the end of the test.
    }
  })();
  await ready;
  return {
    /** Payloads of the events of that name received so far. */
    of: (name: string) => events.filter((e) => e.name === name).map((e) => e.payload),
    close: () => controller.abort(),
  };
}

let work = '';
test.beforeEach(() => {
  work = mkdtempSync(join(tmpdir(), 'prv-e2e-vault-'));
});
test.afterEach(() => rmSync(work, { recursive: true, force: true }));

const names = (folder: string) => readdirSync(folder).sort();

test('the photos of a compression run are backed up, recorded and verified', async ({ host }) => {
  const events = await listen(host);
  const vault = join(work, 'backups', 'deep', 'vault');
  const red = join(work, 'red.png');
  const blue = join(work, 'blue.png');
  writeFileSync(red, gradientPng(24, 24, 10));
  writeFileSync(blue, gradientPng(32, 32, 90));
  const photo = (path: string) => ({ data: '', filename: path.split('/').pop(), path });
  const options = { format: 'webp_lossy', quality: 80 };

  expect(await value(host, 'get_vault_status')).toEqual({
    enabled: false,
    history_count: 0,
    last_verified: null,
    path: null,
    verification_method: 'checksum',
  });
  expect(await value(host, 'set_vault_settings', { vaultEnabled: true, backupPath: vault, verificationMethod: 'Full' })).toBeNull();
  expect(await value(host, 'get_vault_status')).toMatchObject({ enabled: true, path: vault, verification_method: 'full' });

  const results = await value(host, 'handle_images', { images: [photo(red), photo(blue)], options });
  expect(results.map((r: { error: unknown }) => r.error)).toEqual([null, null]);
  await expect.poll(() => events.of('auto_backup_completed')).toEqual([{ count: 2, path: vault }]);
  expect(names(vault)).toEqual(['blue.png', 'red.png']);
  expect(readFileSync(join(vault, 'red.png')).equals(readFileSync(red))).toBe(true);
  expect(readFileSync(join(vault, 'blue.png')).equals(readFileSync(blue))).toBe(true);

  const history = await value(host, 'get_backup_history');
  expect(history).toHaveLength(2);
  for (const record of history) {
    expect(record).toMatchObject({ success: true, error: null, method: 'full' });
    expect(record.backup_path.startsWith(`${vault}/`)).toBe(true);
    expect(typeof record.verified_at.secs_since_epoch).toBe('number');
  }
  expect(await value(host, 'get_backup_history', { limit: 1 })).toEqual([history[0]]);

  expect(await value(host, 'verify_vault_now')).toEqual({ errors: [], failed: 0, success: true, total: 2, verified: 2 });
  const status = await value(host, 'get_vault_status');
  expect(status.history_count).toBe(2);
  expect(status.last_verified).not.toBeNull();

  // A second run with the red photo changed: its copy takes the next
  // number, and verification checks that newest copy.
  writeFileSync(red, gradientPng(20, 20, 200));
  await value(host, 'handle_images', { images: [photo(red)], options });
  await expect.poll(() => events.of('auto_backup_completed')).toHaveLength(2);
  expect(events.of('auto_backup_completed')[1]).toEqual({ count: 1, path: vault });
  expect(names(vault)).toEqual(['blue.png', 'red (1).png', 'red.png']);
  expect(readFileSync(join(vault, 'red (1).png')).equals(readFileSync(red))).toBe(true);
  expect(await value(host, 'verify_vault_now')).toEqual({ errors: [], failed: 0, success: true, total: 1, verified: 1 });
  events.close();
});

test('an open bypass window is reported and the backup still runs', async ({ host }) => {
  const events = await listen(host);
  const vault = join(work, 'vault');
  const path = join(work, 'photo.png');
  writeFileSync(path, gradientPng(16, 16, 40));
  await value(host, 'set_vault_settings', { vaultEnabled: true, backupPath: vault, verificationMethod: 'size' });
  expect(await value(host, 'request_bypass')).toBeNull();
  const bypass = await value(host, 'check_bypass_status');
  expect(bypass.active).toBe(true);
  expect(bypass.remaining_seconds).toBeGreaterThanOrEqual(299);

  await value(host, 'handle_images', {
    images: [{ data: '', filename: 'photo.png', path }],
    options: { format: 'webp_lossy', quality: 80 },
  });
  await expect.poll(() => events.of('image_done')).toHaveLength(1);
  expect(events.of('auto_backup_completed')).toEqual([{ count: 1, path: vault }]);
  expect(names(vault)).toEqual(['photo.png']);
  expect(await value(host, 'get_backup_history')).toHaveLength(1);
  events.close();
});

test('a backup folder the program would empty, or a relative one, is refused', async ({ host }) => {
  const set = (backupPath: string) =>
    fetch(`${host.origin}/ipc/set_vault_settings`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Pravolin-Token': host.token },
      body: JSON.stringify({ vaultEnabled: true, backupPath, verificationMethod: 'size' }),
    }).then((response) => response.json());
  const status = await value(host, 'get_vault_status');
  const data = join(host.dataHome, 'com.pravolin.app');
  for (const folder of [join(data, 'images', 'input'), join(data, 'images', 'input', 'vault'), data]) {
    const answer = await set(folder);
    expect(answer.ok, folder).toBe(false);
    expect(answer.error).toContain("cannot be inside Pravolin's own data folder");
  }
  const relative = await set('backups/vault');
  expect(relative).toMatchObject({ ok: false, error: 'The backup folder must be a full path: "backups/vault" is relative.' });
  expect(await value(host, 'get_vault_status')).toEqual(status);
});
