// The open-source notices shown in the interface, gathered when the page is
// built: the licence file of every npm package bundled into the page (read
// from node_modules, so it is the version shipped), the fonts' licence, and
// the committed notices of the native libraries the executables link. The
// build fails when the bundle holds a package without a notice.

import { existsSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Plugin } from 'vite';

export interface Notice {
  name: string;
  license: string;
  licenseText: string;
}

const VIRTUAL_ID = 'virtual:prv-notices';
const RESOLVED_ID = '\0' + VIRTUAL_ID;

/** npm packages bundled into the page, with how each is named in the list. */
export const BUNDLED_PACKAGES: readonly { pkg: string; name?: string }[] = [
  { pkg: 'lucide-react', name: 'Lucide Icons' },
  { pkg: 'react' },
  { pkg: 'react-dom' },
  { pkg: 'scheduler' },
  { pkg: 'motion' },
  { pkg: 'framer-motion' },
  { pkg: 'motion-dom' },
  { pkg: 'motion-utils' },
  { pkg: 'sonner' },
  { pkg: 'canvas-confetti' },
  { pkg: '@sentry/browser' },
  { pkg: '@sentry/browser-utils' },
  { pkg: '@sentry/core' },
  { pkg: '@sentry/conventions' },
];

/** Native libraries, with their notices under build/licenses/. */
export const NATIVE_LIBRARIES: readonly { name: string; license: string; file: string }[] = [
  {
    name: 'libjpeg-turbo / Independent JPEG Group JPEG software',
    license: 'IJG-style / BSD-3-Clause-style notice',
    file: 'libjpeg-turbo.txt',
  },
  { name: 'libwebp WebP encoder/decoder', license: 'BSD-3-Clause', file: 'libwebp.txt' },
  {
    name: 'libwebp Additional IP Rights Grant (Patents)',
    license: 'Patent non-assertion grant (Google Inc.)',
    file: 'libwebp-patents.txt',
  },
  { name: 'libpng', license: 'PNG Reference Library License version 2 (libpng-2.0)', file: 'libpng.txt' },
  { name: 'zlib', license: 'zlib License', file: 'zlib.txt' },
  { name: 'libdeflate', license: 'MIT', file: 'libdeflate.txt' },
  { name: 'LibTIFF', license: 'libtiff License', file: 'libtiff.txt' },
  { name: 'GIFLIB', license: 'MIT', file: 'giflib.txt' },
  { name: 'JSON for Modern C++ (nlohmann/json)', license: 'MIT', file: 'nlohmann-json.txt' },
  { name: 'cpp-httplib', license: 'MIT', file: 'cpp-httplib.txt' },
  { name: 'tl::expected', license: 'CC0-1.0', file: 'tl-expected.txt' },
  { name: 'ICU (International Components for Unicode)', license: 'Unicode License (ICU)', file: 'icu.txt' },
  { name: 'OpenSSL (libcrypto)', license: 'Apache-2.0', file: 'openssl.txt' },
  { name: 'libcurl', license: 'curl License (MIT-style)', file: 'curl.txt' },
  { name: 'libsodium', license: 'ISC License', file: 'libsodium.txt' },
  {
    name: 'GTK, GLib, GDK-PixBuf, Cairo, libsoup and WebKitGTK',
    license: 'LGPL-2.1-or-later (Cairo also MPL-1.1; parts of WebKit BSD-2-Clause)',
    file: 'gtk-webkit.txt',
  },
];

const LICENSE_FILES = ['LICENSE', 'LICENSE.md', 'LICENSE.txt', 'license', 'license.md', 'LICENCE'];

function packageNotice(root: string, pkg: string, name?: string): Notice {
  const dir = join(root, 'node_modules', pkg);
  const manifest = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8')) as { version: string; license?: string };
  const file = LICENSE_FILES.map((f) => join(dir, f)).find((f) => existsSync(f));
  if (!file) throw new Error(`${pkg} ships no licence file`);
  return {
    name: name ?? `${pkg} ${manifest.version}`,
    license: manifest.license === 'ISC' ? 'ISC License' : (manifest.license ?? 'see the text'),
    licenseText: readFileSync(file, 'utf8').trimEnd(),
  };
}

/** The whole list, in the order the dialog shows it. */
export function collectNotices(root: string): Notice[] {
  const native = NATIVE_LIBRARIES.map((lib) => ({
    name: lib.name,
    license: lib.license,
    licenseText: readFileSync(join(root, 'build', 'licenses', lib.file), 'utf8').trimEnd(),
  }));
  const [icons, ...packages] = BUNDLED_PACKAGES.map((p) => packageNotice(root, p.pkg, p.name));
  const geist = JSON.parse(readFileSync(join(root, 'node_modules', 'geist', 'package.json'), 'utf8')) as { version: string };
  const fonts: Notice = {
    name: `Geist and Geist Mono fonts ${geist.version}`,
    license: 'SIL Open Font License 1.1 (OFL-1.1)',
    licenseText: readFileSync(join(root, 'node_modules', 'geist', 'LICENSE.txt'), 'utf8').trimEnd(),
  };
  return [icons, ...native.slice(0, 3), fonts, ...packages, ...native.slice(3)];
}

/** The npm package a bundled module comes from, or null for our own code. */
export function packageOf(moduleId: string): string | null {
  const at = moduleId.lastIndexOf('/node_modules/');
  if (at < 0) return null;
  const parts = moduleId.slice(at + '/node_modules/'.length).split('/');
  return parts[0].startsWith('@') ? `${parts[0]}/${parts[1]}` : parts[0];
}

export function notices(): Plugin {
  const root = resolve(__dirname, '..');
  return {
    name: 'prv-notices',
    resolveId(id) {
      return id === VIRTUAL_ID ? RESOLVED_ID : null;
    },
    load(id) {
      if (id !== RESOLVED_ID) return null;
      return `export default ${JSON.stringify(collectNotices(root))};`;
    },
    generateBundle(_options, bundle) {
      const known = new Set(BUNDLED_PACKAGES.map((p) => p.pkg));
      const missing = new Set<string>();
      for (const chunk of Object.values(bundle)) {
        if (chunk.type !== 'chunk') continue;
        for (const id of Object.keys(chunk.modules)) {
          const pkg = packageOf(id);
          if (pkg && !known.has(pkg)) missing.add(pkg);
        }
      }
      if (missing.size > 0) {
        this.error(`bundled without an open-source notice (add it to build/notices.ts): ${[...missing].join(', ')}`);
      }
    },
  };
}
