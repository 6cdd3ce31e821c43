// @vitest-environment node
// The page modules are marked free of side effects for the bundler, so a module
// none of whose exports is used is left out of the build with everything it
// imports. A style sheet imported by a barrel (an index that only passes
// exports on) is then silently dropped: each must be imported by a module
// whose own exports are drawn with it.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const root = path.resolve(__dirname, '../..');

function sources(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) return entry.name === 'node_modules' ? [] : sources(full);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [full] : [];
  });
}

describe('style sheets', () => {
  it('are imported by the modules that use them, never by a barrel', () => {
    const barrels = [...sources(path.join(root, 'src')), ...sources(path.join(root, 'plugins'))].filter((file) => {
      const lines = readFileSync(file, 'utf8').split('\n').map((l) => l.trim()).filter((l) => l && !l.startsWith('//'));
      const css = lines.some((l) => /^import '[^']+\.css';$/.test(l));
      const onlyPasses = lines.every((l) => /^import '[^']+\.css';$/.test(l) || /^export (\*|\{[^}]*\}|type \{[^}]*\}) from '[^']+';$/.test(l));
      return css && onlyPasses;
    });
    expect(barrels.map((f) => path.relative(root, f))).toEqual([]);
  });
});
