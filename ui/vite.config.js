import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

// The shell serves dist/ from memory under its own scheme, so every asset
// path is relative and the page is one script, one stylesheet and the font.
export default defineConfig({
  base: './',
  plugins: [svelte()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        // The one stylesheet is named after the entry, like the script.
        assetFileNames: (asset) =>
          (asset.names ?? [asset.name]).some((name) => name?.endsWith('.css'))
            ? 'assets/index-[hash][extname]'
            : 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    include: ['src/**/*.test.js'],
    environment: 'jsdom',
    // Animation frames, which the log box scrolls in.
    environmentOptions: { jsdom: { pretendToBeVisual: true } },
  },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
});
