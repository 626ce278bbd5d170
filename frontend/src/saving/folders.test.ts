import { describe, expect, test } from 'vitest';
import {
  dateLabel,
  datedFolderFor,
  datedFolderName,
  isSaveFolderName,
  numberedFolder,
  ordinal,
  pathInFolder,
  presetSubfolder,
  saveFolderFor,
} from './folders';

// 3rd March 2026, local time.
const NOW = new Date(2026, 2, 3, 10, 30);
const TODAY = 'Pravolin Compressed 3rd March 2026';

describe('dated folder name', () => {
  test.each([
    [1, '1st'],
    [2, '2nd'],
    [3, '3rd'],
    [4, '4th'],
    [11, '11th'],
    [12, '12th'],
    [13, '13th'],
    [21, '21st'],
    [22, '22nd'],
    [23, '23rd'],
    [31, '31st'],
    [111, '111th'],
    [101, '101st'],
  ])('day %i is %s', (day, expected) => expect(ordinal(day)).toBe(expected));

  test.each([
    [new Date(2026, 2, 3), '3rd March 2026'],
    [new Date(2025, 11, 22, 23, 59), '22nd December 2025'],
    [new Date(2027, 0, 11, 0, 0), '11th January 2027'],
  ])('%s', (date, expected) => expect(dateLabel(date)).toBe(expected));

  test('the folder name', () => expect(datedFolderName(NOW)).toBe(TODAY));
});

test.each([
  ['Pravolin Compressed', true],
  ['pravolin compressed', true],
  ['Pravolin Compressed 2nd May 2025', true],
  ['Pravolin Compressed (2)', true],
  ['Pravolin Compressed2', false],
  ['My Pravolin Compressed', false],
  ['Etsy', false],
])('isSaveFolderName %s', (name, expected) => expect(isSaveFolderName(name)).toBe(expected));

describe('datedFolderFor', () => {
  test.each([
    ['a plain folder gets today’s folder inside', '/home/ann/Shop', `/home/ann/Shop/${TODAY}`],
    ['a trailing separator changes nothing', '/home/ann/Shop//', `/home/ann/Shop/${TODAY}`],
    ['blanks around are trimmed', '  /home/ann/Shop  ', `/home/ann/Shop/${TODAY}`],
    ['a bare save folder becomes today’s beside it', '/home/ann/Shop/Pravolin Compressed', `/home/ann/Shop/${TODAY}`],
    ['a numbered bare save folder too', '/home/ann/Shop/Pravolin Compressed (2)/', `/home/ann/Shop/${TODAY}`],
    [
      'a dated folder of another day is used again without its number',
      '/home/ann/Shop/Pravolin Compressed 2nd May 2025 (3)',
      '/home/ann/Shop/Pravolin Compressed 2nd May 2025',
    ],
    [
      'a subfolder of a save folder leads back to it, number kept',
      '/home/ann/Shop/Pravolin Compressed 2nd May 2025 (2)/eBay/',
      '/home/ann/Shop/Pravolin Compressed 2nd May 2025 (2)',
    ],
    ['the root', '/', `/${TODAY}`],
    ['a bare save folder in the root', '/Pravolin Compressed', `/${TODAY}`],
    ['a relative name without a folder', 'Pravolin Compressed', TODAY],
    ['empty', '   ', ''],
  ])('%s', (_name, folder, expected) => expect(datedFolderFor(folder, NOW)).toBe(expected));
});

describe('presetSubfolder', () => {
  test.each([
    ['For eBay', '/s/d/eBay'],
    ['for   Etsy', '/s/d/Etsy'],
    ['FOR Shopify', '/s/d/Shopify'],
    ['For Facebook / Meta', '/s/d/Facebook - Meta'],
    ['Print on Demand', '/s/d/Print on Demand'],
    ['Forest Prints', '/s/d/Forest Prints'],
    ['For <>:"|?*', '/s/d/-------'],
    ['For', '/s/d'],
    ['', '/s/d'],
    ['Custom', '/s/d/Custom'],
  ])('%s', (label, expected) => expect(presetSubfolder('/s/d', label)).toBe(expected));
});

describe('saveFolderFor', () => {
  const shopToday = `/home/ann/Shop/${TODAY}`;
  test.each<[string, string, string | null, string]>([
    ['a picked folder becomes its dated folder', '/home/ann/Shop', null, shopToday],
    ['a preset subfolder inside a save folder is kept', `${shopToday}/Etsy/`, null, `${shopToday}/Etsy`],
    ['the same folder again', `${shopToday}/Etsy`, `${shopToday}/Etsy/`, `${shopToday}/Etsy`],
    ['letter case tells folders apart', '/home/ann/Shop', `/home/ann/shop/${TODAY}`, shopToday],
    [
      'a numbered save folder beside the candidate is used again',
      '/home/ann/Shop',
      `/home/ann/Shop/${TODAY} (2)`,
      `/home/ann/Shop/${TODAY} (2)`,
    ],
    [
      'the numbered preset folder chosen in place of the candidate',
      `${shopToday}/Etsy`,
      `${shopToday}/Etsy (2)`,
      `${shopToday}/Etsy (2)`,
    ],
    [
      'a preset folder inside the numbered dated folder chosen',
      `${shopToday}/Etsy`,
      `${shopToday} (3)/Etsy`,
      `${shopToday} (3)/Etsy`,
    ],
    ['another preset’s folder is not used', `${shopToday}/Etsy`, `${shopToday}/eBay (2)`, `${shopToday}/Etsy`],
    ['another folder is not used', '/home/ann/Shop', '/home/ann/Other', shopToday],
    ['empty', '  ', '/home/ann/Other', ''],
  ])('%s', (_name, folder, previous, expected) => expect(saveFolderFor(folder, previous, NOW)).toBe(expected));

  test('a second save on the same day into the same picked folder gets the same folder', () => {
    const first = saveFolderFor(presetSubfolder(datedFolderFor('/home/ann/Shop', NOW), 'For Etsy'), null, NOW);
    const second = saveFolderFor(presetSubfolder(datedFolderFor('/home/ann/Shop', NOW), 'For Etsy'), first, NOW);
    expect(second).toBe(first);
    expect(first).toBe(`${shopToday}/Etsy`);
  });
});

test.each([
  ['/s/Etsy', 2, '/s/Etsy (2)'],
  ['/s/Etsy (2)/', 3, '/s/Etsy (3)'],
  ['/s/Pravolin Compressed 3rd March 2026 (7)', 999, '/s/Pravolin Compressed 3rd March 2026 (999)'],
])('numberedFolder %s %i', (folder, n, expected) => expect(numberedFolder(folder, n)).toBe(expected));

test.each([
  ['/s/Etsy', 'a.webp', '', '/s/Etsy/a.webp'],
  ['/s/Etsy/', 'a.webp', 'Shoes/Red', '/s/Etsy/Shoes/Red/a.webp'],
  ['/s/Etsy', 'a.webp', '/Shoes/', '/s/Etsy/Shoes/a.webp'],
])('pathInFolder %s %s %s', (folder, name, sub, expected) => expect(pathInFolder(folder, name, sub)).toBe(expected));
