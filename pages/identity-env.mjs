// The pages' environment, taken from the program's one table of who it is and
// what it reaches (identity.json at the top of the repository), so the pages
// and the back end can never disagree on an address.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const tablePath = fileURLToPath(new URL('../identity.json', import.meta.url));

// The table's build for a Vite mode: "test" for test builds (and Vitest),
// "release" for every other mode.
export function buildFor(mode) {
  return mode === 'test' ? 'test' : 'release';
}

// Every VITE_ entry of the build, its "{name}" parts filled from the build.
export function pageEnvironment(mode, table = JSON.parse(readFileSync(tablePath, 'utf8'))) {
  const build = table.builds[buildFor(mode)];
  const env = {};
  for (const [key, template] of Object.entries(build.pages)) {
    env[key] = template.replace(/\{(\w+)\}/g, (whole, name) => {
      const value = build[name];
      if (typeof value !== 'string') throw new Error(`identity.json: ${key} names "${name}", which the build lacks`);
      return value;
    });
  }
  return env;
}
