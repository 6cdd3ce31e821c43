// The other side: the same smoldot package on Node.js, same specification,
// same request, same measures.
//   node node_side.mjs <package folder> <specification> [cold|prepared] [quick]
// cold: the clock starts before `smoldot.start()`; prepared: the client is
// started a second before the chain is added, and the clock starts there.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { resolve } from 'node:path';

const [, , packageDir, specPath, ...modes] = process.argv;
const require = createRequire(resolve(packageDir) + '/');
const smoldot = await import(require.resolve('smoldot'));
const spec = readFileSync(specPath, 'utf8');
let start = performance.now();
const client = smoldot.start({ maxLogLevel: 1 });
if (modes.includes('prepared')) {
  await new Promise((r) => setTimeout(r, 1000));
  start = performance.now();
}
const chain = await client.addChain({ chainSpec: spec, jsonRpcMaxPendingRequests: 16, jsonRpcMaxSubscriptions: 0 });
const addedMs = performance.now() - start;
chain.sendJsonRpc('{"id":1,"jsonrpc":"2.0","method":"chainSpec_v1_genesisHash","params":[]}');
await chain.nextJsonRpcResponse();
const ms = performance.now() - start;
const rssKiB = Math.round(process.memoryUsage().rss / 1024);
if (!modes.includes('quick')) await new Promise((r) => setTimeout(r, 3000));
const m = process.memoryUsage();
console.log(JSON.stringify({
  firstAnswerMs: Math.round(ms * 10) / 10,
  addedMs: Math.round(addedMs * 10) / 10,
  rssKiB,
  settledRssKiB: Math.round(m.rss / 1024),
  jsHeapKiB: Math.round(m.heapUsed / 1024),
  jsOutsideKiB: Math.round(m.external / 1024),
}));
process.exit(0);
