// The fake native side itself, through the page's real bridge and services:
// what later tests rely on.

import type { Page } from '@playwright/test';
import { Rejection } from '../support/fake-native';
import { expect, test } from '../support/fixtures';
import { openFixtures } from '../support/fixture-page';

type Bridge = {
  invoke(command: string, args?: object): Promise<unknown>;
  listen(name: string, handler: (payload: unknown) => void): Promise<() => Promise<void>>;
  onCloseRequested(handler: (event: { preventDefault(): void }) => void): Promise<() => Promise<void>>;
};
type Services = Record<string, (...args: unknown[]) => Promise<unknown>> & {
  hintsStore: { get(k: string): Promise<unknown>; set(k: string, v: unknown): Promise<void>; save(): Promise<void>; delete(k: string): Promise<boolean> };
};
type W = {
  prvFixture: { bridge: Bridge; services: Services; store: { set(patch: object): void } };
  received: unknown[];
};

const invoke = (page: Page, command: string, args: object = {}) =>
  page.evaluate(
    async ([c, a]) => {
      try {
        return { ok: true, value: await (window as unknown as W).prvFixture.bridge.invoke(c as string, a as object) };
      } catch (error) {
        return { ok: false, error };
      }
    },
    [command, args] as const,
  );

test('answers from its table, one-shot queue and held calls, and records each call', async ({ page, fixtures, fake }) => {
  fake.answer('get_downloads_folder', '/home/ann/Downloads');
  fake.queue('get_downloads_folder', new Rejection('first time fails'));
  const held = fake.hold('cancel_compression');
  await openFixtures(page, fixtures.url);
  expect(await invoke(page, 'get_downloads_folder')).toEqual({ ok: false, error: 'first time fails' });
  expect(await invoke(page, 'get_downloads_folder')).toEqual({ ok: true, value: '/home/ann/Downloads' });
  const pending = invoke(page, 'cancel_compression', { why: 'test' });
  expect((await held.called).args).toEqual({ why: 'test' });
  held.resolve(null);
  expect(await pending).toEqual({ ok: true, value: null });
  expect(fake.callsOf('get_downloads_folder')).toHaveLength(2);
});

test('delivers events only while the page listens, and not after a reload', async ({ page, fixtures, fake }) => {
  await openFixtures(page, fixtures.url);
  expect(await fake.emit('auto_backup_completed', { n: 0 })).toBe(false);
  await page.evaluate(async () => {
    const w = window as unknown as W & { stop?: () => Promise<void> };
    w.received = [];
    w.stop = await w.prvFixture.bridge.listen('auto_backup_completed', (p) => w.received.push(p));
  });
  expect(await fake.emit('auto_backup_completed', { n: 1 })).toBe(true);
  expect(await page.evaluate(() => (window as unknown as W).received)).toEqual([{ n: 1 }]);
  await page.evaluate(() => (window as unknown as { stop: () => Promise<void> }).stop());
  expect(await fake.emit('auto_backup_completed', { n: 2 })).toBe(false);
  await page.evaluate(async () => {
    const w = window as unknown as W;
    await w.prvFixture.bridge.listen('auto_backup_completed', () => undefined);
  });
  await page.reload();
  await page.getByTestId('main-view').waitFor();
  expect(fake.listens('auto_backup_completed')).toBe(false);
});

test('answers dialogs from its queue, keeps store files, and lets the page decide a close', async ({ page, fixtures, fake }) => {
  fake.queueDialog('/home/ann/Pictures/a.jpg', ['/home/ann/b.png', '/home/ann/c.png'], true);
  fake.setStore('hints.json', { hint_saveall: false });
  await openFixtures(page, fixtures.url);
  const answers = await page.evaluate(async () => {
    const s = (window as unknown as W).prvFixture.services;
    return [
      await s.openDialog({ multiple: false }),
      await s.openDialog({ multiple: true }),
      await s.ask('Discard?', { okLabel: 'Discard', cancelLabel: 'Keep' }),
      await s.saveDialog({ defaultPath: '/home/ann/x.jpg' }),
      await s.hintsStore.get('hint_saveall'),
      await s.hintsStore.get('missing'),
    ];
  });
  expect(answers).toEqual(['/home/ann/Pictures/a.jpg', ['/home/ann/b.png', '/home/ann/c.png'], true, null, false, undefined]);
  expect(fake.callsOf('plugin:dialog|ask')[0].args).toMatchObject({ message: 'Discard?', okLabel: 'Discard' });
  await page.evaluate(async () => {
    const store = (window as unknown as W).prvFixture.services.hintsStore;
    await store.set('hint_saveall', true);
    await store.save();
  });
  expect(fake.savedStores.get('hints.json')).toEqual({ hint_saveall: true });

  // The main view's close guard has nothing to keep: the window closes.
  await fake.requestClose();
  await expect.poll(() => fake.destroyed).toBe(true);
  fake.destroyed = false;
  // The page keeps the window open (a batch save holds it), then lets it close.
  await page.evaluate(() => (window as unknown as W).prvFixture.store.set({ isSavingBatch: true }));
  await fake.requestClose();
  await expect(page.getByText('Your photos are still saving')).toBeVisible();
  expect(fake.destroyed).toBe(false);
  await page.evaluate(() => (window as unknown as W).prvFixture.store.set({ isSavingBatch: false }));
  await invoke(page, 'plugin:window|close');
  await expect.poll(() => fake.destroyed).toBe(true);
});
