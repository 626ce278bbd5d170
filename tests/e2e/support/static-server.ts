// Serves a built front end the way the hosts serve the embedded one: the
// same content security policy (script hashes, a fresh style nonce put into
// every page), Content-Type on every answer, 404 for unknown paths.

import { createHash, randomBytes } from 'node:crypto';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, relative, sep } from 'node:path';

const MIME: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
  '.png': 'image/png',
  '.json': 'application/json',
  '.woff2': 'font/woff2',
};

const NONCE_PLACEHOLDER = 'PRV_STYLE_NONCE';

function files(root: string): string[] {
  const out: string[] = [];
  for (const name of readdirSync(root)) {
    const path = join(root, name);
    if (statSync(path).isDirectory()) out.push(...files(path));
    else out.push(path);
  }
  return out.sort();
}

/**
 * The policy text the hosts send, for the given script hashes and nonce;
 * `reportOrigin` is the error-report origin of a build that has one.
 */
export function contentSecurityPolicy(scriptHashes: readonly string[], nonce: string, reportOrigin = ''): string {
  const scripts = scriptHashes.map((h) => ` ${h}`).join('');
  const style = nonce ? ` 'nonce-${nonce}'` : '';
  const connect = reportOrigin ? ` ${reportOrigin}` : '';
  return (
    `default-src 'self'; script-src 'self'${scripts}; style-src 'self'${style}; ` +
    `img-src 'self' data: blob:; connect-src 'self'${connect}; base-uri 'none'; form-action 'none'`
  );
}

export interface StaticServer {
  url: string;
  close(): Promise<void>;
}

/** Serves `root`; `reportOrigin` is the error-report origin built into its pages ("" for none). */
export async function startStaticServer(root: string, reportOrigin = ''): Promise<StaticServer> {
  // Hashes in path order, like the asset table.
  const hashes = files(root)
    .filter((f) => f.endsWith('.js'))
    .map((f) => `'sha256-${createHash('sha256').update(readFileSync(f)).digest('base64')}'`);
  const server: Server = createServer((req, res) => {
    let path = decodeURIComponent(new URL(req.url ?? '/', 'http://localhost').pathname);
    if (path === '/') path = '/index.html';
    const file = normalize(join(root, path));
    const inside = relative(root, file);
    let body: Buffer | null = null;
    if (!inside.startsWith('..') && !inside.startsWith(sep)) {
      try {
        body = readFileSync(file);
      } catch {
        body = null;
      }
    }
    if (!body) {
      res.writeHead(404, {
        'Content-Type': 'text/plain; charset=utf-8',
        'Content-Security-Policy': contentSecurityPolicy(hashes, '', reportOrigin),
      });
      res.end('Not found');
      return;
    }
    const type = MIME[extname(file)] ?? 'application/octet-stream';
    let nonce = '';
    if (type.startsWith('text/html')) {
      nonce = randomBytes(16).toString('base64');
      body = Buffer.from(body.toString('utf8').split(NONCE_PLACEHOLDER).join(nonce));
    }
    res.writeHead(200, {
      'Content-Type': type,
      'Content-Security-Policy': contentSecurityPolicy(hashes, nonce, reportOrigin),
      'Cache-Control': 'no-store',
    });
    res.end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
