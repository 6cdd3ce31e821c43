// Build step: bundles the light client's script, inflates its WebAssembly and
// writes the public chain specifications, all into the folder given.
//   node build.mjs <output folder>
import { build } from "esbuild";
import { inflateSync } from "node:zlib";
import { mkdirSync, writeFileSync } from "node:fs";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2];
if (!out) {
  console.error("usage: node build.mjs <output folder>");
  process.exit(2);
}
mkdirSync(out, { recursive: true });

await build({
  entryPoints: [join(here, "entry.js")],
  bundle: true,
  format: "iife",
  target: "es2020",
  minify: true,
  legalComments: "inline",
  outfile: join(out, "smoldot.js"),
  logLevel: "warning",
});

// The package ships its WebAssembly base64-encoded and deflated.
const { default: wasmBase64 } = await import("./node_modules/smoldot/dist/mjs/internals/bytecode/wasm.js");
writeFileSync(join(out, "smoldot.wasm"), inflateSync(Buffer.from(wasmBase64, "base64")));

// Published specifications of the public networks, byte for byte.
const specs = {
  "paseo.json": "@polkadot-api/known-chains/paseo",
  "kusama.json": "@polkadot-api/known-chains/kusama",
  "asset-hub-paseo.json": "@polkadot-api/known-chains/paseo_asset_hub",
  "asset-hub-kusama.json": "@polkadot-api/known-chains/kusama_asset_hub",
};
for (const [file, module] of Object.entries(specs)) {
  const { chainSpec } = await import(module);
  writeFileSync(join(out, file), chainSpec);
}
