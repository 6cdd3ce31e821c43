// Checks that the page suite's groups cover every test file exactly once and
// that CTest runs exactly the groups the config defines.
//   node src/test/checkGroups.mjs <group>...   (run in pages/, names as CTest has them)
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { pageGroups } from './groups.mjs';

const root = process.cwd();
const skip = new Set(['node_modules', 'dist', '.git']);

function testFiles(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) return skip.has(entry.name) ? [] : testFiles(full);
    return /\.(test|spec)\.[cm]?[jt]sx?$/.test(entry.name) ? [path.relative(root, full)] : [];
  });
}

const listed = JSON.parse(execFileSync('npx', ['vitest', 'list', '--filesOnly', '--json'], { encoding: 'utf8', maxBuffer: 1 << 26 }));
const groupsOf = new Map();
for (const { file, projectName } of listed) {
  const name = path.relative(root, file);
  groupsOf.set(name, [...(groupsOf.get(name) ?? []), projectName]);
}

const faults = [];
for (const file of testFiles(root)) {
  const groups = groupsOf.get(file) ?? [];
  if (groups.length !== 1) faults.push(`${file}: in ${groups.length ? groups.join(', ') : 'no group'}`);
}
const defined = pageGroups.map((g) => g.name).sort();
const run = process.argv.slice(2).sort();
if (defined.join() !== run.join()) faults.push(`CTest runs the groups ${run.join(', ')}; the config defines ${defined.join(', ')}`);

if (faults.length) {
  console.error(faults.join('\n'));
  process.exit(1);
}
console.log(`${groupsOf.size} test files in ${defined.length} groups, each once`);
