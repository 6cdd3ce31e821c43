// A real Asset Hub runtime on this computer, offline: chopsticks runs the
// Rococo Asset Hub runtime from the raw genesis in its published chain
// specification and speaks the new JSON-RPC interface (chainHead_v1 and
// friends) on a WebSocket. A block is made for every transaction.
//
//   node server.mjs [--port N]     prints {"port": N} once it listens
//
// Tests call startLocalChain(), which runs this file as a child process (the
// runtime's workers would otherwise keep the test process alive) and gives
// `fund(address, free)` through dev_setStorage.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { fileURLToPath, pathToFileURL } from 'node:url';
import WebSocket from 'ws';

export async function startLocalChain({ port = 47805 } = {}) {
  const child = spawn(process.execPath, [fileURLToPath(import.meta.url), '--port', String(port)], {
    stdio: ['ignore', 'pipe', process.env.VANTLE_E2E_VERBOSE ? 'inherit' : 'ignore'],
  });
  const ready = await new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`the local chain stopped (${code}) before it listened`)));
    createInterface({ input: child.stdout }).once('line', (line) => resolve(JSON.parse(line)));
  });
  const address = `ws://127.0.0.1:${ready.port}`;
  const rpc = (method, params) => callRpc(address, method, params);
  return {
    address,
    rpc,
    /** Sets an account's free balance (in the smallest unit, as text or bigint). */
    fund: (account, free) => rpc('dev_setStorage', [{ System: { Account: [[[account], { providers: 1, data: { free: String(free) } }]] } }]),
    close: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once('exit', resolve);
        child.kill('SIGTERM');
      }),
  };
}

async function serve(port) {
  // Quiet unless asked: each block is otherwise logged at length.
  process.env.LOG_LEVEL ??= 'error';
  const { setupWithServer } = await import('@acala-network/chopsticks');
  const { chainSpec } = await import('@substrate/connect-known-chains/rococo_v2_2_asset_hub');
  await setupWithServer({ genesis: JSON.parse(chainSpec), port, host: '127.0.0.1', 'build-block-mode': 'Instant' });
  console.log(JSON.stringify({ port }));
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
  await serve(at > 0 ? Number(process.argv[at + 1]) : 47805);
}
