// The component fixture pages of the browser tests, built beside the real
// pages into dist-fixtures/ with the same plugins and rules.
import { resolve } from 'node:path';
import { defineConfig } from 'vite';
import base from './vite.config';

// The fixture pages send their error reports to a loopback endpoint that the
// browser tests take before anything leaves the browser
// (tests/e2e/support/fake-native.ts, FIXTURE_REPORT_ORIGIN), so the report
// path can be watched end to end. Shipped pages have no endpoint unless the
// build names one.
const FIXTURE_REPORT_ENDPOINT = 'http://0123456789abcdef0123456789abcdef@127.0.0.1:9/1';

export default defineConfig({
  ...base,
  define: { ...base.define, __PRV_ERROR_REPORT_ENDPOINT__: JSON.stringify(FIXTURE_REPORT_ENDPOINT) },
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
