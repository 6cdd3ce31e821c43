// The light client's side of the in-process binding. Runs in a bare
// JavaScriptCore context on the light client's own thread; everything a browser or
// Node.js would give smoldot comes from the object `__vantle` that the native
// side installs before this script runs.
import { start } from "./node_modules/smoldot/dist/mjs/internals/client.js";
import { QueueFullError } from "./node_modules/smoldot/dist/mjs/public-types.js";

const native = globalThis.__vantle;

// A bare context has no console, timers or text codecs: smoldot needs all three.
if (typeof globalThis.TextEncoder === "undefined") {
  globalThis.TextEncoder = class TextEncoder {
    get encoding() { return "utf-8"; }
    encode(text) { return native.utf8Encode(String(text === undefined ? "" : text)); }
  };
}
if (typeof globalThis.TextDecoder === "undefined") {
  globalThis.TextDecoder = class TextDecoder {
    get encoding() { return "utf-8"; }
    decode(bytes) {
      if (bytes === undefined) return "";
      if (!(bytes instanceof Uint8Array)) bytes = new Uint8Array(bytes.buffer || bytes);
      return native.utf8Decode(bytes);
    }
  };
}
if (typeof globalThis.setTimeout === "undefined") {
  globalThis.setTimeout = (fn, ms, ...args) => native.setTimer(() => fn(...args), Number(ms) || 0);
  globalThis.clearTimeout = (id) => { if (id !== undefined && id !== null) native.clearTimer(id); };
}
const format = (args) => args.map((a) => (typeof a === "string" ? a : String(a))).join(" ");
const printf = (args) => {
  if (typeof args[0] !== "string") return format(args);
  let rest = args.slice(1);
  const head = args[0].replace(/%[sdio%]/g, (m) => (m === "%%" ? "%" : rest.length ? String(rest.shift()) : m));
  return format([head, ...rest]);
};
globalThis.console = {
  log: (...a) => native.log(3, printf(a)),
  info: (...a) => native.log(3, printf(a)),
  debug: (...a) => native.log(4, printf(a)),
  trace: (...a) => native.log(5, printf(a)),
  warn: (...a) => native.log(2, printf(a)),
  error: (...a) => native.log(1, printf(a)),
  assert: (ok, ...a) => { if (!ok) native.log(1, "assertion failed: " + printf(a)); },
};

// Instantiation is done at once rather than through a promise, and every
// instance is kept in view so that its memory can be counted.
const instances = [];
const instantiate = WebAssembly.instantiate;
WebAssembly.instantiate = (source, imports) => {
  if (!(source instanceof WebAssembly.Module)) return instantiate.call(WebAssembly, source, imports);
  const instance = new WebAssembly.Instance(source, imports);
  instances.push(new WeakRef(instance));
  return Promise.resolve(instance);
};

// Connections: ids are ours; the native side reports back through the
// functions of `connections` below. `connect` never throws: a connection
// that can't be made is reset instead.
const connections = new Map();
let nextConnection = 1;

function connect(config) {
  const id = nextConnection++;
  connections.set(id, config);
  const address = config.address;
  let error = null;
  if (address.ty === "tcp") error = native.tcpOpen(id, address.hostname, address.port);
  else if (address.ty === "websocket") error = native.wsOpen(id, address.url);
  else error = "unsupported connection type " + address.ty;
  if (error) {
    // Reported once smoldot has stored the connection.
    setTimeout(() => { if (connections.delete(id)) config.onConnectionReset(error); }, 0);
  }
  return {
    reset: () => {
      if (connections.delete(id)) native.connReset(id);
    },
    send: (data) => {
      if (!connections.has(id)) return;
      for (const chunk of data) native.connSend(id, chunk);
    },
    closeSend: () => { if (connections.has(id)) native.connCloseSend(id); },
    openOutSubstream: () => { throw new Error("single-stream connection"); },
  };
}

const safely = (fn) => { try { fn(); } catch (e) { native.log(1, "connection callback failed: " + e); } };
const events = {
  opened: (id, writable) => { const c = connections.get(id); if (c) safely(() => c.onWritableBytes(writable)); },
  data: (id, bytes) => { const c = connections.get(id); if (c) safely(() => c.onMessage(bytes)); },
  writable: (id, n) => { const c = connections.get(id); if (c) safely(() => c.onWritableBytes(n)); },
  reset: (id, message) => {
    const c = connections.get(id);
    if (c && connections.delete(id)) safely(() => c.onConnectionReset(message));
  },
};

// One compiled module for the process (a promise of it while it compiles);
// one smoldot instance per client.
let module = null;
let maxLogLevel = 2;
const clients = new Map();
const chains = new Map();

// smoldot 3.7 takes every request whatever `jsonRpcMaxPendingRequests` says,
// so the limit is kept here: a request with an id waits from its send until
// the answer carrying that id has been read.
function idKey(text) {
  try {
    const value = JSON.parse(text);
    if (value && typeof value === "object" && !Array.isArray(value) &&
        (typeof value.id === "string" || typeof value.id === "number"))
      return JSON.stringify(value.id);
  } catch (e) {}
  return null;
}

function settle(entry, text) {
  if (entry.waiting.size === 0) return;
  const key = idKey(text);
  if (key === null) return;
  const n = entry.waiting.get(key);
  if (n === undefined) return;
  if (n > 1) entry.waiting.set(key, n - 1);
  else entry.waiting.delete(key);
  entry.count--;
}

function pump(id, entry) {
  const next = () => {
    entry.chain.nextJsonRpcResponse().then(
      (text) => {
        if (chains.get(id) !== entry) return;
        settle(entry, text);
        native.answer(id, text);
        next();
      },
      () => { if (chains.get(id) === entry) { chains.delete(id); native.streamEnded(id); } },
    );
  };
  next();
}

globalThis.vantleLightClient = {
  events,
  // Compiles on the engine's compiler threads while this thread's loop goes
  // on; a client started meanwhile waits for the module.
  init(wasmBytes, logLevel) {
    maxLogLevel = logLevel;
    // The module keeps what it needs; the 5.5 MB are given back as soon as
    // the compile is done, not at some later collection.
    const release = () => { if (typeof wasmBytes.buffer.transfer === "function") wasmBytes.buffer.transfer(0); };
    module = WebAssembly.compile(wasmBytes).then(
      (wasm) => { release(); return { wasm }; },
      (e) => { release(); native.log(1, "the WebAssembly failed to compile: " + e); throw e; },
    );
  },
  // Bytes of WebAssembly memory held by the live instances.
  wasmMemoryBytes() {
    let total = 0;
    for (const ref of instances) {
      const instance = ref.deref();
      if (!instance) continue;
      for (const value of Object.values(instance.exports))
        if (value instanceof WebAssembly.Memory) total += value.buffer.byteLength;
    }
    return total;
  },
  startClient(clientId) {
    clients.set(clientId, start(
      {
        maxLogLevel,
        forbidWebRtc: true,
        logCallback: (level, target, message) => native.log(level, "[" + target + "] " + message),
      },
      module,
      {
        performanceNow: () => native.now(),
        getRandomValues: (buffer) => native.random(buffer),
        connect,
      },
    ));
  },
  // Ends the client; its chains' streams end with it.
  stopClient(clientId) {
    const client = clients.get(clientId);
    if (!client) return;
    clients.delete(clientId);
    for (const [id, entry] of chains) {
      if (entry.client !== clientId) continue;
      chains.delete(id);
      native.streamEnded(id);
    }
    client.terminate().catch(() => {});
  },
  addChain(clientId, token, chainSpec, databaseContent, relayIds, maxPending, maxSubscriptions) {
    const client = clients.get(clientId);
    const potentialRelayChains = [];
    for (const id of relayIds) {
      const relay = chains.get(id);
      if (relay && relay.client === clientId) potentialRelayChains.push(relay.chain);
    }
    let options = {
      chainSpec,
      databaseContent,
      potentialRelayChains,
      jsonRpcMaxPendingRequests: maxPending,
      jsonRpcMaxSubscriptions: maxSubscriptions,
    };
    let promise;
    try {
      promise = client.addChain(options);
    } catch (e) {
      promise = Promise.reject(e);
    }
    promise.then(
      (chain) => {
        const id = token;
        const entry = { client: clientId, chain, limit: maxPending, waiting: new Map(), count: 0 };
        chains.set(id, entry);
        native.added(token, id);
        pump(id, entry);
      },
      (e) => native.addFailed(token, e && e.message ? e.message : String(e)),
    );
  },
  // "" when accepted, else the client's text for the refusal. Only a full
  // queue refuses: a request to a chain that is gone is lost like any other
  // request the client never answers.
  send(id, text) {
    const entry = chains.get(id);
    if (!entry) return "";
    const key = idKey(text);
    if (key !== null && entry.count >= entry.limit) return new QueueFullError().message;
    try {
      entry.chain.sendJsonRpc(text);
    } catch (e) {
      if (e instanceof QueueFullError) return e.message;
      return "";
    }
    if (key !== null) {
      entry.waiting.set(key, (entry.waiting.get(key) || 0) + 1);
      entry.count++;
    }
    return "";
  },
};
