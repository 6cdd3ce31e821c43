// A real Asset Hub runtime on this computer, offline: chopsticks runs the
// Rococo Asset Hub runtime from the raw genesis in its published chain
// specification and speaks the new JSON-RPC interface (chainHead_v1 and
// friends) on a WebSocket. Blocks are made when transactions arrive.
//
//   node server.mjs [--port N]     prints {"port": N} once it listens
//
// `fund(address, free)` gives an account a balance with dev_setStorage.
import { pathToFileURL } from 'node:url';
import WebSocket from 'ws';
import { chainSpec } from '@substrate/connect-known-chains/rococo_v2_2_asset_hub';

export async function startLocalChain({ port = 47805 } = {}) {
  // Quiet unless asked: each block is otherwise logged at length.
  process.env.LOG_LEVEL ??= 'error';
  const { setupWithServer } = await import('@acala-network/chopsticks');
  const spec = JSON.parse(chainSpec);
  const server = await setupWithServer({ genesis: spec, port, host: '127.0.0.1', 'build-block-mode': 'Instant' });
  const { chain } = server;
  const address = `ws://127.0.0.1:${port}`;

  const rpc = (method, params) => callRpc(address, method, params);

  return {
    address,
    chain,
    /** Sets an account's free balance (in the smallest unit, as text or bigint). */
    async fund(account, free) {
      await rpc('dev_setStorage', [{ System: { Account: [[[account], { providers: 1, data: { free: String(free) } }]] } }]);
    },
    rpc,
    close: () => server.close(),
  };
}

function callRpc(address, method, params) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(address);
    socket.onopen = () => socket.send(JSON.stringify({ jsonrpc: '2.0', id: 1, method, params }));
    socket.onmessage = (e) => {
      const answer = JSON.parse(e.data);
      socket.close();
      if (answer.error) reject(new Error(answer.error.message));
      else resolve(answer.result);
    };
    socket.onerror = () => reject(new Error(`no local chain at ${address}`));
  });
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const at = process.argv.indexOf('--port');
  const chain = await startLocalChain({ port: at > 0 ? Number(process.argv[at + 1]) : 47805 });
  console.log(JSON.stringify({ port: Number(new URL(chain.address).port) }));
}
