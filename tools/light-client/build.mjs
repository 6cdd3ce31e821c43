// Build step: bundles the light client's script, inflates its WebAssembly and
// writes the public chain specifications, all into the folder given.
//   node build.mjs <output folder>
import { build } from "esbuild";
import { inflateSync } from "node:zlib";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2];
if (!out) {
  console.error("usage: node build.mjs <output folder>");
  process.exit(2);
}
mkdirSync(out, { recursive: true });

// smoldot's executor runs from promise to promise while it has work, so the
// thread's main loop (and with it every request another thread has posted)
// waits until smoldot is idle. One line lets it step aside between two
// slices of work when such a request is waiting.
const executorWait = 'if ((yield Promise.race([whenReadyAgain, shutdownExecutorOrWasmPanicPromise])) === "stop")';
const yieldToPosted = {
  name: "yield-to-posted",
  setup(b) {
    b.onLoad({ filter: /internals[\\/]local-instance\.js$/ }, (args) => {
      const source = readFileSync(args.path, "utf8");
      if (!source.includes(executorWait)) throw new Error("smoldot's executor loop has changed: " + args.path);
      const patched = source.replace(
        executorWait,
        "if (globalThis.__vantle.posted() > 0) yield new Promise((r) => setTimeout(r, 0));\n                " +
          executorWait,
      );
      return { contents: patched, loader: "js" };
    });
  },
};

await build({
  plugins: [yieldToPosted],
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
// A test build must not dial the public peers: its copies have no boot nodes.
const withoutBootNodes = process.argv.includes("--no-boot-nodes");
for (const [file, module] of Object.entries(specs)) {
  const { chainSpec } = await import(module);
  if (!withoutBootNodes) {
    writeFileSync(join(out, file), chainSpec);
    continue;
  }
  // Emptied in place, so the rest of the text stays byte for byte.
  const emptied = chainSpec.replace(/"bootNodes"\s*:\s*\[[^\]]*\]/, '"bootNodes": []');
  if (!/"bootNodes"/.test(chainSpec) || JSON.parse(emptied).bootNodes.length !== 0) throw new Error(`no boot nodes found in ${file}`);
  writeFileSync(join(out, file), emptied);
}
