// Lays the test build's fake companion programs into a program's data
// folder before it starts, as if they had been downloaded and verified.
import { chmodSync, copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const build = process.env.VANTLE_BUILD_DIR;
if (!build) throw new Error('VANTLE_BUILD_DIR must name the test build');

export const appFolder = (dataDir) => path.join(dataDir, 'app.ostravine.vantle');

export const fakes = {
  node: path.join(build, 'tests', 'fakes', 'node', 'fake-node'),
  engine: path.join(build, 'tests', 'fakes', 'exchange', 'fake-bisonw'),
  simplex: path.join(build, 'tests', 'fakes', 'simplex', 'fake-simplex-chat'),
};

/** Copies `fake` into `<app data>/<folder>/<name>` (mode 0755); answers the module folder. */
export function installCompanion(dataDir, folder, name, fake) {
  const dir = path.join(appFolder(dataDir), folder);
  mkdirSync(dir, { recursive: true });
  copyFileSync(fake, path.join(dir, name));
  chmodSync(path.join(dir, name), 0o755);
  return dir;
}

export function writeJson(file, value) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, JSON.stringify(value));
}
