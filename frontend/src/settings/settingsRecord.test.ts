import { describe, expect, test } from 'vitest';
import type { AppSettings } from '../platform/records';
import {
  consentOf,
  fallbackSettings,
  locationHidingOn,
  settingChanges,
  shownSaveFolder,
  withChanges,
} from './settingsRecord';

const STORED: AppSettings = {
  compression_quality: 82,
  method: 'webp_lossy',
  strip_exif: true,
  auto_rename: true,
  output_folder: '/home/ann/Shop',
  send_diagnostics: false,
  vault_enabled: true,
  backup_path: '/home/ann/Vault',
  verification_method: 'checksum',
  last_verified: null,
  backup_history: [{ at: '2026-12-01' }],
};

function withoutStripExif(record: AppSettings): AppSettings {
  const copy = { ...record };
  delete copy.strip_exif;
  return copy;
}

describe('fallbackSettings', () => {
  test('the core defaults the page knows, without the two keys the core fills in', () => {
    expect(fallbackSettings()).toEqual({
      compression_quality: 82,
      method: 'webp_lossy',
      output_folder: '',
      vault_enabled: false,
      backup_path: null,
      verification_method: 'size',
      last_verified: null,
      backup_history: [],
      send_diagnostics: false,
    });
    expect('strip_exif' in fallbackSettings()).toBe(false);
    expect('auto_rename' in fallbackSettings()).toBe(false);
  });

  test('each call is a record of its own', () => {
    const a = fallbackSettings();
    a.backup_history!.push('x');
    expect(fallbackSettings().backup_history).toEqual([]);
  });
});

describe('consentOf', () => {
  test.each<[string, unknown, boolean]>([
    ['true', true, true],
    ['false', false, false],
    ['the text "true"', 'true', false],
    ['one', 1, false],
    ['absent', undefined, false],
    ['null', null, false],
  ])('%s', (_name, value, expected) => {
    expect(consentOf({ send_diagnostics: value as boolean })).toBe(expected);
  });

  test('no record gives no consent', () => {
    expect(consentOf(null)).toBe(false);
  });
});

describe('locationHidingOn', () => {
  test.each<[string, boolean | undefined, boolean]>([
    ['on', true, true],
    ['off', false, false],
    ['absent', undefined, true],
  ])('%s', (_name, value, expected) => {
    expect(locationHidingOn(value === undefined ? {} : { strip_exif: value })).toBe(expected);
  });
});

describe('shownSaveFolder', () => {
  test.each<[string, string | null | undefined, string]>([
    ['a folder', '/home/ann/Shop', '/home/ann/Shop'],
    ['empty', '', 'Ask where to save'],
    ['blank', '   ', 'Ask where to save'],
    ['null', null, 'Ask where to save'],
    ['absent', undefined, 'Ask where to save'],
  ])('%s', (_name, folder, expected) => {
    expect(shownSaveFolder(folder === undefined ? {} : { output_folder: folder })).toBe(expected);
  });
});

describe('settingChanges', () => {
  test.each<[string, AppSettings, AppSettings | null, Partial<AppSettings>]>([
    ['one switch', { ...STORED, strip_exif: false }, STORED, { strip_exif: false }],
    ['a new folder', { ...STORED, output_folder: '/media/usb' }, STORED, { output_folder: '/media/usb' }],
    ['nothing changed', { ...STORED }, STORED, {}],
    ['an equal list is no change', { ...STORED, backup_history: [{ at: '2026-12-01' }] }, STORED, {}],
    ['a changed list', { ...STORED, backup_history: [] }, STORED, { backup_history: [] }],
    ['a key the base lacks', { ...fallbackSettings(), strip_exif: false }, fallbackSettings(), { strip_exif: false }],
    ['a key the record leaves out is no change', withoutStripExif(STORED), STORED, {}],
    ['no base: every key', { ...STORED }, null, { ...STORED }],
  ])('%s', (_name, record, base, expected) => {
    expect(settingChanges(record, base)).toEqual(expected);
  });
});

describe('withChanges', () => {
  test('the stored record keeps what the core wrote; the change lands on top', () => {
    const core = { ...STORED, method: 'jpeg', compression_quality: 90 };
    expect(withChanges(core, { strip_exif: false })).toEqual({ ...core, strip_exif: false });
  });
});
