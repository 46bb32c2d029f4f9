/// <reference types="vitest" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The pages are served by the shell from app://localhost/; the build is
// packed into the program. The development server (port 1420) is used only
// when the program runs against it.
export default defineConfig({
  plugins: [react()],
  base: '/',
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    target: 'safari15',
    // The modulepreload polyfill would be an inline script, which the page
    // security policy refuses; WebKit supports modulepreload itself.
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 1024,
    // Small pictures would be inlined as data URLs; the application icon must
    // stay a file under a fixed name, because the shell also loads it as the
    // windows' icon.
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        assetFileNames: (asset) =>
          asset.name === 'app-icon.png' ? 'assets/app-icon.png' : 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
