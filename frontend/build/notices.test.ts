import { resolve } from 'node:path';
import { describe, expect, test } from 'vitest';
import { BUNDLED_PACKAGES, collectNotices, packageOf } from './notices';

describe('packageOf', () => {
  test.each<[string, string | null]>([
    ['/w/frontend/node_modules/react/index.js', 'react'],
    ['/w/frontend/node_modules/@scope/pkg/dist/a.js', '@scope/pkg'],
    ['/w/frontend/node_modules/a/node_modules/b/x.js', 'b'],
    ['/w/frontend/src/app/boot.tsx', null],
    ['\0vite/preload-helper.js', null],
  ])('%s', (id, expected) => {
    expect(packageOf(id)).toBe(expected);
  });
});

describe('collectNotices', () => {
  const notices = collectNotices(resolve(__dirname, '..'));

  test('the icon set and the codec libraries lead, then the fonts, then every package', () => {
    expect(notices.slice(0, 5).map((n) => n.name)).toEqual([
      'Lucide Icons',
      'libjpeg-turbo / Independent JPEG Group JPEG software',
      'libwebp WebP encoder/decoder',
      'libwebp Additional IP Rights Grant (Patents)',
      expect.stringMatching(/^Geist and Geist Mono fonts /),
    ]);
    expect(notices[0].license).toBe('ISC License');
    expect(notices[4].licenseText).toContain('SIL OPEN FONT LICENSE Version 1.1');
    for (const { pkg } of BUNDLED_PACKAGES.slice(1)) {
      expect(notices.some((n) => n.name.startsWith(`${pkg} `))).toBe(true);
    }
  });

  test('every native library the executables link has its notice, the toolkit last', () => {
    const names = notices.map((n) => n.name);
    for (const lib of ['libpng', 'zlib', 'libdeflate', 'LibTIFF', 'GIFLIB', 'cpp-httplib', 'tl::expected', 'libcurl', 'libsodium']) {
      expect(names).toContain(lib);
    }
    expect(names.at(-1)).toMatch(/WebKitGTK/);
    expect(notices.at(-1)?.licenseText).toContain('GNU LESSER GENERAL PUBLIC LICENSE');
  });

  test('every notice carries its whole text, line breaks included', () => {
    for (const notice of notices) {
      expect(notice.licenseText.split('\n').length, notice.name).toBeGreaterThan(5);
    }
    expect(notices[1].licenseText).toContain('\n\n----\n\n');
  });
});
