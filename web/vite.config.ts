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
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
