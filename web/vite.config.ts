/// <reference types="vitest/config" />
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

// The build is embedded in the velmar program and served at "/" of its own origin; nothing is loaded
// from elsewhere at run time.
export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // One script bundle and one style sheet, and a chunk of its own for each screen the page loads
    // when it opens (the diagnostics with their charts), so that the first load carries no code a
    // chairman may never open.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // The program serves a file directly in "assets" whose name ends in "-" and 8 hash characters
    // as immutable for a year (internal/api/static_files.h): every file of the build is named so.
    rolldownOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash:8].js',
        chunkFileNames: 'assets/[name]-[hash:8].js',
        assetFileNames: 'assets/[name]-[hash:8][extname]',
      },
    },
  },
  test: {
    include: ['src/**/*.test.{ts,tsx}', 'scripts/**/*.test.mjs'],
    environment: 'node',
  },
});
