import { configDefaults, defineConfig, type Plugin } from 'vitest/config';
import react from '@vitejs/plugin-react';
// @ts-expect-error plain JavaScript, shared with the build's checks
import { pageEnvironment } from './identity-env.mjs';
// @ts-expect-error plain JavaScript, shared with the suite's group check
import { pageGroups } from './src/test/groups.mjs';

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
      rolldownOptions: {
        output: {
          // The kit's small parts travel as one file, and so do the icons: split
          // one per part, the first page asked for dozens of tiny files, each
          // with its own cost.
          codeSplitting: {
            groups: [
              { name: 'kit', test: /[\\/]src[\\/]kit[\\/].*\.tsx?$/ },
              { name: 'icons', test: /[\\/]lucide-react[\\/]dist[\\/]esm[\\/]icons[\\/]/ },
            ],
          },
        },
      },
    },
    test: {
      environment: 'jsdom',
      setupFiles: ['src/test/setup.ts'],
      // One CTest test per group (`vitest run --project <group>`); CTest runs
      // them beside the C++ tests, so each takes few workers.
      projects: pageGroups.map((group: { name: string; include: string[]; exclude: string[] }) => ({
        extends: true,
        test: { name: group.name, include: group.include, exclude: [...configDefaults.exclude, ...group.exclude] },
      })),
      // Threads start much sooner than processes on a loaded machine (a
      // worker that takes over a minute to start fails its files).
      pool: 'threads',
      maxWorkers: 2,
      // Limits for two busy cores; waits inside the tests end long before.
      testTimeout: 60000,
      hookTimeout: 60000,
      expect: { poll: { timeout: 15000 } },
    },
  };
});
