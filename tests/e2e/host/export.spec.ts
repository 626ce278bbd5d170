// Saving through the real browser host and core: a batch export into a
// folder that already holds one of the names, checked on disk (the saved
// copies, the numbered name, the batch manifest and the export journal).

import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from '@playwright/test';
import { expect, test } from '../support/fixtures';
import type { BrowserHost } from '../support/browser-host';
import { gradientPng } from '../support/photos';

/** The bridge's envelope: {"ok":true,"value":…} or {"ok":false,"error":…}. */
interface Answer {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

/** Calls one command the way the page's bridge does, with the page's session. */
async function call(page: Page, command: string, args: unknown): Promise<Answer> {
  return page.evaluate(
    async ({ command, args }) => {
      const response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      });
      return (await response.json()) as Answer;
    },
    { command, args },
  );
}

function appData(host: BrowserHost): string {
  return join(host.dataHome, 'com.pravolin.app');
}

interface SaveOutcome {
  compressedPath: string;
  saveResult?: { requestedPath: string; finalPath: string; renamed: boolean; verificationWarning?: string };
  saveError?: { kind: string; message: string };
}

/** Exports `results` into a folder that already holds the second one's name, and checks everything on disk. */
async function exportAndCheck(page: Page, host: BrowserHost, results: Array<Record<string, unknown>>) {
  const destination = mkdtempSync(join(tmpdir(), 'prv-e2e-export-'));
  try {
    const names = results.map((r) => String(r.compressedPath).split('/').pop() ?? '');
    const earlier = Buffer.from('an earlier file the user keeps');
    writeFileSync(join(destination, names[1]), earlier);

    const answer = await call(page, 'export_compressed_images', {
      destination,
      results,
      stripExif: true,
      renameMap: {},
      relativePathMap: {},
    });
    expect(answer.error).toBeUndefined();
    const report = answer.value as { outcomes: SaveOutcome[]; cleanupWarning: boolean };
    expect(report.cleanupWarning).toBe(false);
    expect(report.outcomes.map((o) => o.compressedPath)).toEqual(results.map((r) => r.compressedPath));
    const numbered = names[1].replace(/\.(\w+)$/, ' (1).$1');
    expect(report.outcomes.map((o) => o.saveResult)).toEqual([
      { requestedPath: join(destination, names[0]), finalPath: join(destination, names[0]), renamed: false },
      { requestedPath: join(destination, names[1]), finalPath: join(destination, numbered), renamed: true },
      { requestedPath: join(destination, names[2]), finalPath: join(destination, names[2]), renamed: false },
    ]);

    // The copies are the staged bytes; the earlier file is untouched.
    expect(readFileSync(join(destination, names[1]))).toEqual(earlier);
    for (const [i, result] of results.entries()) {
      const saved = report.outcomes[i].saveResult?.finalPath ?? '';
      expect(readFileSync(saved)).toEqual(readFileSync(String(result.compressedPath)));
    }
    expect(readdirSync(destination).sort()).toEqual([...names, numbered].sort());

    const manifest = JSON.parse(readFileSync(join(appData(host), 'manifests', 'pravolin_manifest.json'), 'utf8'));
    expect(Object.keys(manifest)).toEqual(['session_id', 'created_at', 'app_version', 'files']);
    expect(manifest.app_version).toBe('1.0.15');
    expect(manifest.created_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$/);
    expect(manifest.files.map((f: { status: string }) => f.status)).toEqual(['success', 'success', 'success']);
    expect(manifest.files.map((f: { output_path: string }) => f.output_path)).toEqual(
      results.map((r) => r.compressedPath),
    );
    expect(manifest.files.every((f: { exif_stripped: boolean }) => f.exif_stripped)).toBe(true);

    const journal = JSON.parse(readFileSync(join(appData(host), 'exported_paths.json'), 'utf8'));
    expect(journal.version).toBe(1);
    expect(journal.paths).toEqual(report.outcomes.map((o) => o.saveResult?.finalPath ?? ''));
  } finally {
    rmSync(destination, { recursive: true, force: true });
  }
}

function resultFor(compressedPath: string, size: number): Record<string, unknown> {
  return {
    originalPath: compressedPath.replace('_compressed', ''),
    compressedPath,
    originalSize: size * 2,
    compressedSize: size,
    reductionPercent: 50,
    compressedWidth: 4,
    compressedHeight: 4,
    alreadyOptimised: false,
    runId: 1,
  };
}

test('export of staged results into a folder that holds one of the names', async ({ page, host }) => {
  await page.goto(host.url);
  const output = join(appData(host), 'images', 'output');
  mkdirSync(output, { recursive: true });
  const results = ['red', 'green', 'blue'].map((name, i) => {
    const path = join(output, `${name}_compressed.png`);
    const png = gradientPng(16 + i, 12, i * 80);
    writeFileSync(path, png);
    return resultFor(path, png.length);
  });
  await exportAndCheck(page, host, results);
});

test('handle_images of three photos, then their export', async ({ page, host }) => {
  await page.goto(host.url);
  const sources = mkdtempSync(join(tmpdir(), 'prv-e2e-sources-'));
  try {
    const images = ['red', 'green', 'blue'].map((name, i) => {
      const path = join(sources, `${name}.png`);
      writeFileSync(path, gradientPng(64 + i * 8, 48, i * 80));
      return { path, data: '', filename: `${name}.png` };
    });
    const compressed = await call(page, 'handle_images', {
      images,
      options: { format: 'jpeg', quality: 80 },
    });
    test.skip(
      !compressed.ok && String(compressed.error).includes('is not available yet'),
      'handle_images is not built yet',
    );
    expect(compressed.error).toBeUndefined();
    const results = compressed.value as Array<Record<string, unknown>>;
    expect(results).toHaveLength(3);
    expect(results.every((r) => !r.error)).toBe(true);
    await exportAndCheck(page, host, results);
  } finally {
    rmSync(sources, { recursive: true, force: true });
  }
});
