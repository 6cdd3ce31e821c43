// @vitest-environment node
// The page modules are marked free of side effects for the bundler, so a module
// none of whose exports is used is left out of the build with everything it
// imports and everything it does as it loads. Style sheets must be imported by
// the modules that use them, never by a barrel (an index that only passes
// exports on); and no module may act as it loads: what the page's parts do for
// one another is set up at its start (connect.ts).
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const root = path.resolve(__dirname, '../..');

function sources(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) return entry.name === 'node_modules' || entry.name === 'test' ? [] : sources(full);
    return /\.tsx?$/.test(entry.name) && !/\.(test|d)\.tsx?$/.test(entry.name) ? [full] : [];
  });
}

const files = [...sources(path.join(root, 'src')), ...sources(path.join(root, 'plugins'))];
const codeLines = (file: string) =>
  readFileSync(file, 'utf8')
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => l && !l.startsWith('//'));

// Files the page starts from, which the bundler never leaves out: the page's
// entry, a worker's, and the plugins' entries (the registry lists every one).
// The calls follow chat as their module loads: every call view imports that
// module's `calls`, so the two never part.
const startingPoints = [/^src\/main\.tsx$/, /^plugins\/[^/]+\/index\.tsx$/, /Worker\.ts$/, /^plugins\/chat\/calls\/controller\.ts$/];

describe('page modules', () => {
  it('import style sheets where they are used, never in a barrel', () => {
    const barrels = files.filter((file) => {
      const lines = codeLines(file);
      const css = lines.some((l) => /^import '[^']+\.css';$/.test(l));
      const onlyPasses = lines.every((l) => /^import '[^']+\.css';$/.test(l) || /^export (\*|\{[^}]*\}|type \{[^}]*\}) from '[^']+';$/.test(l));
      return css && onlyPasses;
    });
    expect(barrels.map((f) => path.relative(root, f))).toEqual([]);
  });

  it('do nothing as they load but declare, outside the starting points', () => {
    // A statement at the top level that isn't an import, an export or a declaration.
    const acts = /^(?!(import|export|const|let|var|function|async function|class|interface|type|declare|enum|abstract)\b)[A-Za-z_$([!]/;
    const acting = files
      .map((f) => path.relative(root, f))
      .filter((f) => !startingPoints.some((p) => p.test(f)))
      .flatMap((f) =>
        readFileSync(path.join(root, f), 'utf8')
          .split('\n')
          .flatMap((line, i) => (acts.test(line) ? [`${f}:${i + 1}: ${line}`] : [])),
      );
    expect(acting).toEqual([]);
  });
});
