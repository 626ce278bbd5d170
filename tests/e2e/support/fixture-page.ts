// Helpers for the component fixture page (frontend/fixtures/ui.tsx).

import { expect, type Page } from '@playwright/test';

export interface FixtureWindow {
  prvFixture: {
    store: { current: Record<string, unknown>; set(patch: Record<string, unknown>): void };
    ops: Record<string, (...args: unknown[]) => unknown>;
    toast(options: Record<string, unknown>): string | number;
  };
}

/**
 * Opens the fixture page and waits for its view and the view's start-up
 * settings load, so a test's own settings are not replaced by it later;
 * `bare` leaves the shared controls out.
 */
export async function openFixtures(page: Page, baseUrl: string, { bare = false } = {}): Promise<void> {
  await page.goto(`${baseUrl}/ui.html${bare ? '?bare=1' : ''}`);
  await page.getByTestId('main-view').waitFor();
  // Polled from the test side: a test may hold the page's clock.
  await expect
    .poll(() => page.evaluate(() => (window as unknown as FixtureWindow).prvFixture?.store.current.currentSettings != null))
    .toBe(true);
}

/** Merges fields into the main view's record. */
export function setRecord(page: Page, patch: Record<string, unknown>): Promise<void> {
  return page.evaluate((p) => (window as unknown as FixtureWindow).prvFixture.store.set(p), patch);
}

/** Puts photos on disk (file objects carrying their native paths) into the view's batch. */
export function setBatchPhotos(page: Page, paths: string[]): Promise<void> {
  return page.evaluate((list) => {
    const files = list.map((path) => {
      const file = new File([], path.slice(path.lastIndexOf('/') + 1));
      Object.defineProperty(file, 'path', { value: path });
      return file;
    });
    (window as unknown as FixtureWindow).prvFixture.store.set({ files });
  }, paths);
}

/** Reads fields of the main view's record. */
export function readRecord<K extends string>(page: Page, keys: K[]): Promise<Record<K, unknown>> {
  return page.evaluate(
    (list) => Object.fromEntries(list.map((k) => [k, (window as unknown as FixtureWindow).prvFixture.store.current[k]])),
    keys,
  ) as Promise<Record<K, unknown>>;
}

/** Calls one of the view's operations. */
export function callOp(page: Page, name: string, ...args: unknown[]): Promise<void> {
  return page.evaluate(
    ([n, a]) => {
      (window as unknown as FixtureWindow).prvFixture.ops[n as string](...(a as unknown[]));
    },
    [name, args] as const,
  );
}

/**
 * Shows a toast through the window's toaster. `action` and `cancel` are
 * button labels here; their clicks are counted in window.toastClicks.
 */
export function toast(
  page: Page,
  options: Record<string, unknown> & { action?: string; cancel?: string },
): Promise<void> {
  return page.evaluate((o) => {
    const w = window as unknown as FixtureWindow & { toastClicks?: string[] };
    const button = (label?: string) =>
      label ? { label, onClick: () => (w.toastClicks ??= []).push(label) } : undefined;
    w.prvFixture.toast({ ...o, action: button(o.action), cancel: button(o.cancel) });
  }, options);
}
