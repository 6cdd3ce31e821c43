// The other side: the same smoldot package on Node.js, same specification,
// same request, same measures.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { resolve } from 'node:path';

const [, , packageDir, specPath] = process.argv;
const require = createRequire(resolve(packageDir) + '/');
const smoldot = await import(require.resolve('smoldot'));
const spec = readFileSync(specPath, 'utf8');
const start = performance.now();
const client = smoldot.start({ maxLogLevel: 1 });
const chain = await client.addChain({ chainSpec: spec, jsonRpcMaxPendingRequests: 16, jsonRpcMaxSubscriptions: 0 });
chain.sendJsonRpc('{"id":1,"jsonrpc":"2.0","method":"chainSpec_v1_genesisHash","params":[]}');
await chain.nextJsonRpcResponse();
const ms = performance.now() - start;
console.log(JSON.stringify({ firstAnswerMs: Math.round(ms * 10) / 10, rssKiB: Math.round(process.memoryUsage().rss / 1024) }));
process.exit(0);
