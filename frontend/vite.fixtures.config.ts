// The component fixture pages of the browser tests, built beside the real
// pages into dist-fixtures/ with the same plugins and rules.
import { resolve } from 'node:path';
import { defineConfig } from 'vite';
import base from './vite.config';

export default defineConfig({
  ...base,
  root: resolve(__dirname, 'fixtures'),
  publicDir: resolve(__dirname, 'public'),
  build: {
    ...base.build,
    outDir: resolve(__dirname, 'dist-fixtures'),
    rollupOptions: {
      ...base.build?.rollupOptions,
      input: { ui: resolve(__dirname, 'fixtures/ui.html') },
    },
  },
});
