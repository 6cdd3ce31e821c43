// node same-values.mjs <print-identity> <vite mode>, run in pages/: the pages'
// environment as their build resolves it against what the back end was built
// with.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [printIdentity, mode] = process.argv.slice(2);
const backEnd = JSON.parse(execFileSync(printIdentity, { encoding: 'utf8' }));

// Vite as the pages' build uses it, from the pages' own packages.
const require = createRequire(resolve('package.json'));
const vite = await import(pathToFileURL(require.resolve('vite')).href);
const config = await vite.resolveConfig({ root: process.cwd(), mode, logLevel: 'silent' }, 'build');
const env = config.env;

const hostOf = (url) => new URL(url).host;
const failures = [];
function same(what, pages, back) {
  try {
    assert.equal(pages, back);
  } catch {
    failures.push(`${what}: the pages have ${JSON.stringify(pages)}, the back end ${JSON.stringify(back)}`);
  }
}

// Every name the pages declare they read is set.
const declared = [...readFileSync('src/vite-env.d.ts', 'utf8').matchAll(/readonly (VITE_\w+)/g)].map((m) => m[1]);
assert.ok(declared.length > 0, 'no VITE_ names found in src/vite-env.d.ts');
for (const name of declared) if (!env[name]) failures.push(`${name} is not set for mode ${mode}`);

same("the maker's web host", hostOf(env.VITE_MAKER_HOST), backEnd.makerWebHost);
same("the maker's web host (self-update)", hostOf(env.VITE_MAKER_HOST), hostOf(backEnd.updateEndpoint));
same("the maker's web host (private messages)", hostOf(env.VITE_MAKER_HOST), backEnd.defaultEditionWebHost);
same("the partner's web host", hostOf(env.VITE_PARTNER_HOST), backEnd.partnerWebHost);
same("the partner's domain", hostOf(env.VITE_PARTNER_DOMAIN), backEnd.partnerWebHost);
const pagesPackage = JSON.parse(readFileSync('package.json', 'utf8'));
same('the version', pagesPackage.version, backEnd.version);

if (failures.length) {
  console.error(failures.join('\n'));
  process.exit(1);
}
console.log(`pages and back end agree (${mode}): ${declared.length} names set, hosts and version the same`);
