/// <reference types="vitest/config" />
import { resolve } from 'node:path';
import { defineConfig, type Plugin } from 'vite';
import { buildFavicon } from './build/favicon';

// The page icon is drawn at build time from the logo's geometry.
function favicon(): Plugin {
  return {
    name: 'prv-favicon',
    apply: 'build',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'favicon.ico', source: buildFavicon() });
    },
  };
}

export default defineConfig({
  esbuild: { jsx: 'automatic' },
  plugins: [favicon()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Every asset is a file of its own: the host serves files under the
    // content security policy, and data: URLs for scripts are not allowed.
    assetsInlineLimit: 0,
    rollupOptions: {
      input: {
        index: resolve(__dirname, 'index.html'),
        splash: resolve(__dirname, 'splash.html'),
      },
      output: {
        manualChunks(id) {
          if (id.includes('node_modules/react') || id.includes('node_modules/scheduler')) return 'vendor';
          if (id.includes('/src/platform/')) return 'bridge';
          return undefined;
        },
      },
    },
  },
  test: {
    include: ['src/**/*.test.ts', 'build/**/*.test.ts'],
    environment: 'node',
  },
});
