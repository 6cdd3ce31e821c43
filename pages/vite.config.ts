import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
// @ts-expect-error plain JavaScript, shared with the build's checks
import { pageEnvironment } from './identity-env.mjs';

export default defineConfig(({ mode }) => {
  // The outside addresses come from the program's one table; the environment
  // wins over the .env files, so nothing there can make the pages disagree
  // with the back end.
  Object.assign(process.env, pageEnvironment(mode));
  return {
    plugins: [react()],
    base: '/',
    build: {
      target: 'safari16',
      assetsInlineLimit: 0,
      chunkSizeWarningLimit: 10000,
    },
    test: {
      environment: 'jsdom',
      include: ['src/**/*.test.{ts,tsx}', 'plugins/**/*.test.{ts,tsx}'],
      setupFiles: ['src/test/setup.ts'],
      // The suite runs beside the rest of `make test`, often on two busy cores.
      testTimeout: 30000,
      hookTimeout: 30000,
    },
  };
});
