import { describe, expect, test } from 'vitest';
import { initialMainViewRecord, type MainViewRecord } from '../app/record';
import { testPreset, testResult } from '../platform/testRecords';
import { saveTipLabel, saveTipMessage, saveTipVisible, tipPresetName, unsavedReadyCount, type SaveLabelInput } from './saveTip';

const a = testResult('a.jpg');
const b = testResult('b.jpg');
const failed = testResult('c.jpg', { error: 'This photo could not be opened.' });

function record(patch: Partial<MainViewRecord>): MainViewRecord {
  return { ...initialMainViewRecord(), showSaveTip: true, appState: 'done', results: [a, b, failed], ...patch };
}

describe('saveTipVisible', () => {
  test.each<[string, Partial<MainViewRecord>, boolean]>([
    ['eligible with unsaved results', {}, true],
    ['not eligible', { showSaveTip: false }, false],
    ['the drawer is open', { settingsDrawerOpen: true }, false],
    ['a batch save runs', { isSavingBatch: true }, false],
    ['all saved to one folder', { savedDestinationShown: '/home/ann/Out' }, false],
    ['an empty common folder counts as none', { savedDestinationShown: '' }, true],
    ['duplicates in the batch', { duplicateResults: [{ name: 'a.jpg', compressedPath: a.compressedPath }] }, false],
    ['one of two saved', { savedPaths: new Set([a.compressedPath]) }, true],
    ['both saved, separately', { savedPaths: new Set([a.compressedPath, b.compressedPath]) }, false],
    ['only failures', { results: [failed] }, false],
    ['no results', { results: [] }, false],
  ])('%s', (_name, patch, expected) => {
    expect(saveTipVisible(record(patch))).toBe(expected);
  });
});

describe('unsavedReadyCount', () => {
  test.each<[string, Partial<MainViewRecord>, number]>([
    ['failures do not count', {}, 2],
    ['saved ones do not count', { savedPaths: new Set([b.compressedPath]) }, 1],
  ])('%s', (_name, patch, expected) => {
    expect(unsavedReadyCount(record(patch))).toBe(expected);
  });
});

describe('tipPresetName', () => {
  const etsy = testPreset('etsy', { label: 'For Etsy' });
  const pod = testPreset('pod', { label: 'Print on Demand' });
  test.each<[string, Partial<MainViewRecord>, string]>([
    ['from the list, without "For "', { presets: [etsy, pod], activePresetId: 'etsy' }, 'Etsy'],
    ['a label without "For"', { presets: [etsy, pod], activePresetId: 'pod' }, 'Print on Demand'],
    ['the active record when the list lacks it', { presets: [], activePresetId: 'etsy', activePreset: etsy }, 'Etsy'],
    ['no preset active', { presets: [], activePresetId: 'shopify', activePreset: null }, 'your settings'],
  ])('%s', (_name, patch, expected) => {
    expect(tipPresetName(record(patch))).toBe(expected);
  });
});

describe('saveTipLabel and saveTipMessage', () => {
  const base: SaveLabelInput = { unsaved: 1, someSaved: false, presetName: 'Etsy', destinationCount: 1 };
  test.each<[string, Partial<SaveLabelInput>, string, string]>([
    ['one, custom', { presetName: 'Custom' }, 'Save image', 'Your photo is ready. Save image to continue.'],
    ['one, custom in any case', { presetName: 'CUSTOM' }, 'Save image', 'Your photo is ready. Save image to continue.'],
    ['one, custom before destinations', { presetName: 'Custom', destinationCount: 3 }, 'Save image', 'Your photo is ready. Save image to continue.'],
    ['one, three destinations', { destinationCount: 3 }, 'Save for 3 destinations', 'Your photo is ready. Save for 3 destinations to continue.'],
    ['one, a preset', {}, 'Save for Etsy', 'Your photo is ready. Save for Etsy to continue.'],
    ['one of several left after a partial save', { someSaved: true }, 'Save for Etsy', 'Your photo is ready. Save for Etsy to continue.'],
    ['several, partly saved', { unsaved: 4, someSaved: true, presetName: 'Custom' }, 'Save 4 remaining', 'Your 4 photos are ready. Save 4 remaining to continue.'],
    ['several, custom', { unsaved: 4, presetName: 'Custom' }, 'Save all images', 'Your 4 photos are ready. Save all images to continue.'],
    ['several, two destinations', { unsaved: 4, destinationCount: 2 }, 'Save for 2 destinations', 'Your 4 photos are ready. Save for 2 destinations to continue.'],
    ['several, a preset', { unsaved: 2 }, 'Save all for Etsy', 'Your 2 photos are ready. Save all for Etsy to continue.'],
    ['several, no preset', { unsaved: 2, presetName: 'your settings' }, 'Save all for your settings', 'Your 2 photos are ready. Save all for your settings to continue.'],
  ])('%s', (_name, patch, label, message) => {
    expect(saveTipLabel({ ...base, ...patch })).toBe(label);
    expect(saveTipMessage({ ...base, ...patch })).toBe(message);
  });
});
