import { defineConfig, type Plugin } from 'vitest/config';
import react from '@vitejs/plugin-react';
// @ts-expect-error plain JavaScript, shared with the build's checks
import { pageEnvironment } from './identity-env.mjs';

// matrix-js-sdk carries its end-to-end encryption as WebAssembly, loaded only
// when a client turns that encryption on; the chat never does, so the file
// (over 5 MB) is left out of the build and so out of the program.
function leaveOutUnusedWasm(): Plugin {
  return {
    name: 'vantle-leave-out-unused-wasm',
    apply: 'build',
    generateBundle(_options, bundle) {
      for (const name of Object.keys(bundle)) if (/matrix_sdk_crypto_wasm.*\.wasm$/.test(name)) delete bundle[name];
    },
  };
}

export default defineConfig(({ mode }) => {
  // The outside addresses come from the program's one table; the environment
  // wins over the .env files, so nothing there can make the pages disagree
  // with the back end.
  Object.assign(process.env, pageEnvironment(mode));
  return {
    plugins: [react(), leaveOutUnusedWasm()],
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
