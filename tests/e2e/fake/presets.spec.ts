// The preset list and its retry, choosing presets by mouse and keyboard, the
// tray, what a choice does to a finished batch, and the Custom panel.

import type { Page } from '@playwright/test';
import { DEFAULT_SETTINGS } from '../support/fake-native';
import { expect, test } from '../support/fixtures';
import { openFixtures, readRecord, setRecord, type FixtureWindow } from '../support/fixture-page';
import { PRESETS } from '../support/presets';

const LOAD_ERROR = "Couldn't load the platform settings";

/** Counts recompress calls (the saving area's operation) with the preset each one ran with. */
async function spyOnRecompress(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as FixtureWindow & { recompressCalls: unknown[] };
    w.recompressCalls = [];
    w.prvFixture.ops.recompress = async () => {
      w.recompressCalls.push(w.prvFixture.store.current.activePreset);
    };
  });
}

function recompressCalls(page: Page): Promise<{ id: string; maxWidth: number }[]> {
  return page.evaluate(() => (window as unknown as { recompressCalls: { id: string; maxWidth: number }[] }).recompressCalls);
}

const toastTitle = (page: Page, title: string) => page.locator('[data-sonner-toast] [data-title]', { hasText: title });

test('a failed load offers Try again until the list arrives; an empty list counts as a failure', async ({ page, app, fake }) => {
  const first = fake.hold('get_presets');
  fake.queue('get_presets', []);
  await page.goto(app.url);
  await first.called;
  // Loading: nothing to choose yet, and the picker is off.
  await expect(page.getByTestId('platform-tray-trigger')).toBeDisabled();
  await expect(page.getByTestId('preset-picker')).toHaveCSS('opacity', '0.4');
  first.reject('the bridge is down');

  const retry = page.getByRole('button', { name: 'Try again' });
  await expect(toastTitle(page, LOAD_ERROR)).toBeVisible();
  await expect(page.locator('[data-sonner-toast] [data-description]')).toHaveText('Try again before adding photos.');
  await expect(page.getByTestId('platform-tray-trigger')).toBeDisabled();

  // The second answer is an empty list: the toast comes back.
  await retry.click();
  await fake.waitForCall('get_presets', 2);
  await expect(toastTitle(page, LOAD_ERROR)).toHaveCount(1);
  await expect(page.getByTestId('preset-shopify')).toHaveCount(0);

  await retry.click();
  await expect(page.getByTestId('preset-shopify')).toHaveAttribute('aria-pressed', 'true');
  await expect(toastTitle(page, LOAD_ERROR)).toHaveCount(0);
  expect(fake.callsOf('get_presets')).toHaveLength(3);
  await expect(page.locator('.platform-pill--main')).toHaveText(['Shopify', 'Etsy', 'Instagram', 'Print on Demand', 'Custom']);
  await expect(page.getByTestId('preset-tagline')).toHaveText('Right size for Shopify product pages');
  await expect(page.getByTestId('platform-tray-trigger')).toBeEnabled();
});

test('choosing by mouse: main pills, the tray and its reset', async ({ page, fixtures, fake }) => {
  await openFixtures(page, fixtures.url);
  await setRecord(page, { currentSettings: { ...DEFAULT_SETTINGS } });
  await expect(page.getByTestId('preset-shopify')).toHaveAttribute('aria-pressed', 'true');

  await page.getByTestId('preset-etsy').click();
  await expect(page.getByTestId('preset-etsy')).toHaveAttribute('aria-pressed', 'true');
  await expect(page.getByTestId('preset-etsy')).toHaveClass(/is-selected/);
  await expect(page.getByTestId('preset-shopify')).toHaveAttribute('aria-pressed', 'false');
  await expect(page.getByTestId('preset-tagline')).toHaveText('Sharp enough for Etsy listings');
  const afterEtsy = await readRecord(page, ['activePresetId', 'selectedDestinations', 'currentSettings']);
  expect(afterEtsy.activePresetId).toBe('etsy');
  expect(afterEtsy.selectedDestinations).toEqual(['etsy']);
  expect(afterEtsy.currentSettings).toMatchObject({ method: 'lossy', compression_quality: 90 });
  // Its tooltip, below the pill, after 300 ms.
  await page.getByTestId('preset-instagram').hover();
  await expect(page.getByTestId('tooltip-popup')).toHaveText(
    'Pads images onto an exact 1080 x 1080 px canvas and exports JPEG files for Instagram posts.',
  );

  // The tray: groups in order, each with its pills.
  const trigger = page.getByTestId('platform-tray-trigger');
  const panel = page.getByTestId('platform-tray-panel');
  await expect(trigger).toHaveText('More platforms');
  await expect(trigger).not.toHaveClass(/is-selected/);
  await trigger.click();
  await expect(panel).toHaveClass(/tray-open/);
  await expect(trigger).toHaveAttribute('aria-expanded', 'true');
  const groups: [string, string, string[]][] = [
    ['tray-group-marketplaces', 'Marketplaces', ['Amazon', 'WooCommerce', 'eBay']],
    ['tray-group-social-search', 'Social & Search', ['Google Shopping', 'Facebook / Meta']],
    ['tray-group-asian-marketplaces', 'Asian Marketplaces', ['Shopee', 'TikTok', 'Lazada']],
    ['tray-group-latin-america', 'Latin America', ['Mercado Libre']],
    ['tray-group-more-channels', 'More Channels', ['Pinterest', 'Walmart']],
  ];
  for (const [testId, heading, names] of groups) {
    const group = panel.getByTestId(testId);
    await expect(group.locator('.tray-group-heading')).toHaveText(heading);
    await expect(group.getByRole('menuitemradio')).toHaveText(names);
  }
  // A click outside closes it.
  await page.getByTestId('topbar').click();
  await expect(panel).not.toHaveClass(/tray-open/);
  await expect(panel.getByTestId('tray-platform-ebay')).toBeHidden();

  await trigger.click();
  await panel.getByTestId('tray-platform-ebay').click();
  await expect(panel).not.toHaveClass(/tray-open/);
  await expect(trigger).toHaveText('eBay');
  await expect(trigger).toHaveClass(/is-selected/);
  expect(await readRecord(page, ['activePresetId', 'selectedDestinations'])).toEqual({
    activePresetId: 'ebay',
    selectedDestinations: ['ebay'],
  });
  await expect(page.getByTestId('preset-tagline')).toHaveText('Right size for eBay listings');

  // The reset shows only while no photos and no results are held.
  const reset = page.getByTestId('tray-reset-btn');
  await expect(reset).toHaveAccessibleName('Clear eBay preset');
  await setRecord(page, { files: [{ name: 'a.jpg' }] });
  await expect(reset).toHaveCount(0);
  await setRecord(page, { files: [] });
  await reset.click();
  await expect(page.getByTestId('preset-shopify')).toHaveAttribute('aria-pressed', 'true');
  await expect(trigger).toHaveText('More platforms');
  expect((await readRecord(page, ['currentSettings'])).currentSettings).toMatchObject({
    method: 'webp_lossy',
    compression_quality: 82,
  });
});

test('choosing by keyboard: pills, the tray opened with Enter, Escape back to the trigger', async ({ page, app, fake }) => {
  await page.goto(app.url);
  await page.getByTestId('preset-instagram').focus();
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('preset-instagram')).toHaveAttribute('aria-pressed', 'true');
  await page.keyboard.press('Tab');
  await page.keyboard.press(' ');
  await expect(page.getByTestId('preset-pod')).toHaveAttribute('aria-pressed', 'true');

  const trigger = page.getByTestId('platform-tray-trigger');
  await trigger.focus();
  await page.keyboard.press('Enter');
  // Opened from the keyboard, the first tray preset takes the focus.
  await expect(page.getByTestId('tray-platform-amazon')).toBeFocused();
  await page.keyboard.press('Tab');
  await expect(page.getByTestId('tray-platform-woocommerce')).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('platform-tray-panel')).not.toHaveClass(/tray-open/);
  await expect(trigger).toBeFocused();
  await expect(trigger).toHaveText('WooCommerce');
  await expect(page.getByTestId('tray-platform-woocommerce')).toHaveAttribute('aria-checked', 'true');

  await page.keyboard.press('Enter');
  await expect(page.getByTestId('tray-platform-amazon')).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(page.getByTestId('platform-tray-panel')).not.toHaveClass(/tray-open/);
  await expect(trigger).toBeFocused();
  await expect(trigger).toHaveAttribute('aria-expanded', 'false');

  // A pointer click opens it without moving the focus.
  await trigger.click();
  await expect(page.getByTestId('platform-tray-panel')).toHaveClass(/tray-open/);
  await expect(trigger).toBeFocused();
});

test('a choice redoes a finished batch; Custom goes back to the panel with a one-time hint', async ({ page, fixtures, fake }) => {
  await page.setViewportSize({ width: 1280, height: 1400 });
  await openFixtures(page, fixtures.url);
  await expect(page.getByTestId('preset-shopify')).toBeEnabled();
  await spyOnRecompress(page);
  await setRecord(page, { files: [{ name: 'a.jpg' }], results: [{ compressedPath: '/tmp/a.webp' }], appState: 'done' });

  await page.getByTestId('preset-etsy').click();
  await page.getByTestId('preset-etsy').click();
  await expect.poll(() => recompressCalls(page)).toHaveLength(2);
  expect((await recompressCalls(page)).map((p) => p.id)).toEqual(['etsy', 'etsy']);

  // Custom with results on screen: the idle view with the panel, results kept.
  await page.getByTestId('preset-custom').click();
  expect(await readRecord(page, ['appState', 'activePresetId', 'selectedDestinations'])).toEqual({
    appState: 'idle',
    activePresetId: 'custom',
    selectedDestinations: ['etsy'],
  });
  await expect(toastTitle(page, 'Adjust the settings, then choose Apply to current photos')).toBeVisible();
  await expect(page.getByTestId('custom-presets-panel')).toBeVisible();
  await page.getByTestId('input-width').fill('1600');
  await page.getByTestId('custom-compress-button').click();
  await expect.poll(() => recompressCalls(page)).toHaveLength(3);
  expect((await recompressCalls(page))[2]).toMatchObject({ id: 'custom', maxWidth: 1600, preserveQuality: false });

  // The hint shows once per launch. (Pod redoes the batch the idle view still holds.)
  await page.getByTestId('preset-pod').click();
  await page.getByTestId('preset-custom').click();
  await expect(toastTitle(page, 'Adjust the settings')).toHaveCount(1);

  // While compressing the picker is off, and a choice made anyway is dropped.
  await setRecord(page, { appState: 'compressing', isCompressing: true });
  await expect(page.getByTestId('preset-etsy')).toBeDisabled();
  await page.evaluate(() => {
    const f = (window as unknown as FixtureWindow).prvFixture;
    void f.ops.selectPreset({ ...(f.store.current.presets as { id: string }[])[1] });
  });
  expect((await readRecord(page, ['activePresetId'])).activePresetId).toBe('custom');
  expect(await recompressCalls(page)).toHaveLength(4);
});

test('a batch restored with Custom as its preset stays in the done view', async ({ page, fixtures, fake }) => {
  await openFixtures(page, fixtures.url);
  await page.getByTestId('preset-etsy').click();
  await spyOnRecompress(page);
  // What a cancelled or failed recompress restores: Custom's results, "done".
  await page.evaluate(() => {
    const f = (window as unknown as FixtureWindow).prvFixture;
    const custom = (f.store.current.presets as { id: string }[]).find((p) => p.id === 'custom');
    f.store.set({
      files: [{ name: 'a.jpg' }],
      results: [{ compressedPath: '/tmp/a.jpg' }],
      appState: 'done',
      activePresetId: 'custom',
      activePreset: { ...custom, maxWidth: 900, maxHeight: 900, preserveQuality: false },
    });
  });
  await expect(page.getByTestId('preset-custom')).toHaveAttribute('aria-pressed', 'true');
  await expect(page.getByTestId('custom-presets-panel')).toHaveCount(0);
  expect(await readRecord(page, ['appState'])).toEqual({ appState: 'done' });
  expect((await readRecord(page, ['activePreset'])).activePreset).toMatchObject({ maxWidth: 900 });
  await expect(toastTitle(page, 'Adjust the settings')).toHaveCount(0);
  expect(await recompressCalls(page)).toEqual([]);
});

test('the Custom panel: its fields, their refusals, and every edit reported', async ({ page, fixtures, fake }) => {
  await page.setViewportSize({ width: 1280, height: 1400 });
  await openFixtures(page, fixtures.url);
  await page.getByTestId('preset-custom').click();
  await expect(toastTitle(page, 'Adjust the settings now — they will be used when you add photos')).toBeVisible();
  const summary = page.getByTestId('preset-sizing-summary');
  await expect(summary).toHaveText('Exactly 2048 × 2048 • background if needed');
  await expect(page.getByTestId('custom-compress-button')).toHaveCount(0);

  // A size field keeps what is typed; leaving it (Enter leaves it too) applies the 1..8192 rule and shows the size used.
  const width = page.getByTestId('input-width');
  for (const [typed, shown] of [['', '1'], ['0', '1'], ['9000', '8192'], ['12.7', '12'], ['007', '7'], ['640', '640']]) {
    await width.fill(typed);
    await expect(width, `width while ${JSON.stringify(typed)} is typed`).toHaveValue(typed);
    await width.press('Enter');
    await expect(width, `width typed as ${JSON.stringify(typed)}`).toHaveValue(shown);
    await expect(width).not.toBeFocused();
  }
  // Erased key by key and typed again: no 1 of its own in front of the new size.
  await width.focus();
  for (let i = 0; i < 3; i += 1) await width.press('Backspace');
  await expect(width).toHaveValue('');
  await width.pressSequentially('320');
  await expect(width).toHaveValue('320');
  await width.press('Backspace');
  await width.press('Backspace');
  await width.press('Backspace');
  await width.pressSequentially('640');
  await width.blur();
  await expect(width).toHaveValue('640');
  await page.getByTestId('input-height').fill('480');
  await page.getByTestId('sizing-mode-fit').check();
  await expect(summary).toHaveText('Up to 640 × 480 • whole image kept');
  await expect(page.getByTestId('sizing-helper-text')).toHaveText(
    'Keeps the whole image within these limits. Output may be smaller. Smaller images keep their original dimensions.',
  );

  const quality = page.getByRole('spinbutton', { name: 'Quality value' });
  const slider = page.getByRole('slider', { name: 'Quality slider' });
  await quality.fill('150');
  await quality.press('Enter');
  await expect(quality).toHaveValue('100');
  await expect(slider).toHaveValue('100');
  await quality.fill('50');
  await expect(slider).toHaveValue('50');
  await quality.fill('7.5');
  await expect(slider).toHaveValue('50');
  await quality.blur();
  await expect(quality).toHaveValue('8');
  await expect(slider).toHaveValue('8');
  await quality.fill('');
  await quality.blur();
  await expect(quality).toHaveValue('8');
  await expect(page.getByTestId('quality-helper-text')).toHaveText('All JPEG or WebP images use your selected quality of 8.');

  const record = () =>
    page.evaluate(() => (window as unknown as FixtureWindow).prvFixture.store.current.activePreset as Record<string, unknown>);
  expect(await record()).toMatchObject({ id: 'custom', maxWidth: 640, maxHeight: 480, sizingMode: 'fit', quality: 8, format: 'jpeg' });

  // PNG: "Lossless" instead of the quality controls; the value still travels.
  const format = page.getByRole('combobox', { name: 'Output format' });
  await format.selectOption('png');
  await expect(page.getByTestId('custom-quality-lossless')).toHaveText('Lossless');
  await expect(slider).toHaveCount(0);
  expect(await record()).toMatchObject({ format: 'png', quality: 8 });

  // WebP, pad, a colour, then transparent; JPEG turns transparency off and
  // the colour chosen before comes back.
  await format.selectOption('webp');
  await page.getByTestId('sizing-mode-pad').check();
  await page.getByTestId('custom-advanced-toggle').click();
  await expect(page.getByTestId('custom-advanced-toggle')).toHaveText('Hide advanced options');
  const colour = page.getByLabel('Padding background colour');
  await colour.fill('#123456');
  const transparent = page.getByRole('checkbox', { name: 'Transparent' });
  await transparent.check();
  await expect(colour).toBeDisabled();
  await expect(colour).toHaveValue('#ffffff');
  expect(await record()).toMatchObject({ transparentPad: true, paddingColor: 'transparent', format: 'webp' });
  await format.selectOption('jpeg');
  await expect(transparent).toHaveCount(0);
  await expect(colour).toBeEnabled();
  await expect(colour).toHaveValue('#123456');
  await page.getByLabel('Allow smaller images to be enlarged').check();
  expect(await record()).toMatchObject({
    format: 'jpeg',
    transparentPad: false,
    paddingColor: '#123456',
    allowEnlarge: true,
    preserveQuality: false,
  });

  // Values survive a trip to another preset and back.
  await page.getByTestId('preset-etsy').click();
  await expect(page.getByTestId('custom-presets-panel')).toHaveCount(0);
  await page.getByTestId('preset-custom').click();
  await expect(width).toHaveValue('640');
  await expect(summary).toHaveText('Exactly 640 × 480 • background if needed');
});

test('a list without a Custom record draws no Custom pill', async ({ page, app, fake }) => {
  fake.answer('get_presets', PRESETS.filter((p) => p.id !== 'custom' && p.id !== 'lazada'));
  await page.goto(app.url);
  await expect(page.locator('.platform-pill--main')).toHaveText(['Shopify', 'Etsy', 'Instagram', 'Print on Demand']);
  await expect(page.getByTestId('preset-custom')).toHaveCount(0);
  // A group whose member is missing keeps its heading.
  await page.getByTestId('platform-tray-trigger').click();
  await expect(page.getByTestId('tray-group-asian-marketplaces').getByRole('menuitemradio')).toHaveText(['Shopee', 'TikTok']);
});
