/// <reference types="vitest/config" />
import { resolve } from 'node:path';
import { defineConfig, type Plugin } from 'vite';
import { buildFavicon } from './build/favicon';
import { notices } from './build/notices';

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

// The toast library adds its stylesheet as a <style> element when it loads;
// the page policy refuses that, and its stylesheet is imported statically
// instead. The build fails if the library's code no longer matches.
function toastStylesStatic(): Plugin {
  const marker = 'function __insertCSS(code) {';
  return {
    name: 'prv-toast-styles-static',
    enforce: 'pre',
    transform(code, id) {
      if (!/[\\/]node_modules[\\/]sonner[\\/]dist[\\/]index\.m?js$/.test(id)) return null;
      if (!code.includes(marker)) this.error('sonner no longer defines __insertCSS: check how it adds its styles');
      return { code: code.replace(marker, `${marker} return;`), map: null };
    },
  };
}

// index.html preloads the two font files the stylesheet uses, right after
// the page icon, so the first paint already has them.
function preloadFonts(): Plugin {
  return {
    name: 'prv-preload-fonts',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, ctx) {
        if (!ctx.bundle || !ctx.filename.endsWith('index.html')) return html;
        const fonts = Object.keys(ctx.bundle).filter((name) => name.startsWith('fonts/') && name.endsWith('.woff2'));
        const links = fonts
          .sort()
          .map((name) => `    <link rel="preload" href="/${name}" as="font" type="font/woff2" crossorigin />\n`)
          .join('');
        const icon = '<link rel="icon" href="/favicon.ico" />\n';
        if (fonts.length !== 2 || !html.includes(icon)) throw new Error('index.html: cannot place the font preloads');
        return html.replace(icon, icon + links);
      },
    },
  };
}

export default defineConfig({
  esbuild: { jsx: 'automatic' },
  // The error-report endpoint is a build setting, empty unless the build
  // names one: a default build never sends a report anywhere.
  define: { __PRV_ERROR_REPORT_ENDPOINT__: JSON.stringify(process.env.PRV_ERROR_REPORT_DSN ?? '') },
  plugins: [favicon(), toastStylesStatic(), notices(), preloadFonts()],
  resolve: {
    alias: [
      // The two variable font files of the geist package (its exports map
      // names only its script entry points).
      { find: /^@geist\/(.*)$/, replacement: resolve(__dirname, 'node_modules/geist/dist/fonts/$1') },
    ],
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Every asset is a file of its own: the page policy refuses data: URLs
    // for scripts and fonts.
    assetsInlineLimit: 0,
    rollupOptions: {
      onwarn(warning, warn) {
        // The animation library marks its modules for server rendering; that
        // means nothing in a bundle.
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        warn(warning);
      },
      input: {
        index: resolve(__dirname, 'index.html'),
        splash: resolve(__dirname, 'splash.html'),
      },
      output: {
        assetFileNames: (info) =>
          (info.names ?? []).some((n) => n.endsWith('.woff2')) ? 'fonts/[name]-[hash][extname]' : 'assets/[name]-[hash][extname]',
        manualChunks(id) {
          if (id.includes('node_modules/react') || id.includes('node_modules/scheduler')) return 'vendor';
          if (id.includes('/src/platform/')) return 'bridge';
          if (id.includes('virtual:prv-notices')) return 'notices';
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
