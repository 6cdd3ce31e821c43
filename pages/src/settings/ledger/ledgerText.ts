// What the ledger card says, worked out from the back end's records alone.
import { companionFailure, failureParts, type StatusTone } from '../../kit';

export interface ChainStatus {
  running: boolean;
  chain: string;
  genesis?: string | null;
  best?: number | null;
  finalized?: number | null;
  finalizedHash?: string | null;
  finalizedAt?: number | null;
  peers?: number | null;
  syncing?: boolean | null;
  specName?: string | null;
  specVersion?: number | null;
  startedAt: number;
  error?: string | null;
}

export interface NodeStatus {
  enabled: boolean;
  phase: string;
  version: string | null;
  fetchedBytes: number | null;
  fetchTotal: number | null;
  best: number | null;
  highest: number | null;
  peers: number | null;
  diskBytes: number | null;
  onMains: boolean;
  error: string | null;
}

export const OUTSIDE_SHELL_ERROR = 'The light client runs in the desktop app, not in a browser.';
const STARTING = 'the light client is starting';
const NO_SERVER = " It takes no server's word for it.";

/** What the row says when the light client can't take the chain description this build carries. */
export const STAND_IN_CHAIN =
  "this build carries a stand-in description of the ledger's chain, which the light client can't follow, so it can't check the ledger. An update of the app brings the real one.";

// The light client's words for a chain description it can't build a chain
// from: with the description built into the program, a restart can't help.
const DESCRIPTION_REFUSED = /genesis chain information|chain ?spec|virtual machine|invalid chain/i;

/** The back end's chain record as far as the row uses it; a record that isn't one reads as a failed call. */
export function checkChainStatus(value: unknown): ChainStatus {
  if (!value || typeof value !== 'object' || Array.isArray(value) || typeof (value as { running?: unknown }).running !== 'boolean')
    return absentChain("the back end's answer about the ledger couldn't be read");
  const v = value as Record<string, unknown>;
  const count = (x: unknown) => (typeof x === 'number' && Number.isFinite(x) && x >= 0 ? x : null);
  const text = (x: unknown) => (typeof x === 'string' ? x : null);
  return {
    running: v.running as boolean,
    chain: text(v.chain) ?? '',
    genesis: text(v.genesis),
    best: count(v.best),
    finalized: count(v.finalized),
    finalizedHash: text(v.finalizedHash),
    finalizedAt: count(v.finalizedAt),
    peers: count(v.peers),
    syncing: typeof v.syncing === 'boolean' ? v.syncing : null,
    specName: text(v.specName),
    specVersion: count(v.specVersion),
    startedAt: count(v.startedAt) ?? 0,
    error: text(v.error),
  };
}

/** The back end's node record as far as the card uses it; null when it isn't one (the card keeps its last). */
export function checkNodeStatus(value: unknown): NodeStatus | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.enabled !== 'boolean' || typeof v.phase !== 'string') return null;
  const count = (x: unknown) => (typeof x === 'number' && Number.isFinite(x) && x >= 0 ? x : null);
  const text = (x: unknown) => (typeof x === 'string' && x ? x : null);
  return {
    enabled: v.enabled,
    phase: v.phase,
    version: text(v.version),
    fetchedBytes: count(v.fetchedBytes),
    fetchTotal: count(v.fetchTotal),
    best: count(v.best),
    highest: count(v.highest),
    peers: count(v.peers),
    diskBytes: count(v.diskBytes),
    onMains: v.onMains === true,
    error: text(v.error),
  };
}

/** The chain record used outside the desktop app, and after a failed call (with its text). */
export function absentChain(error = OUTSIDE_SHELL_ERROR): ChainStatus {
  return { running: false, chain: '', startedAt: 0, error };
}

export interface ChainRow {
  badge: string;
  tone: StatusTone;
  pulse: boolean;
  text: string;
  /** A finalized page is known and the check still runs: the details may show. */
  upToDate: boolean;
  /** The back end's own words for a failure, when they aren't plain enough to lead. */
  failure?: string | null;
}

/** The "Checking it for itself" row. `status` is undefined before the first answer. */
export function chainRow(status: ChainStatus | undefined, desktop: boolean, now = Date.now()): ChainRow {
  if (!desktop)
    return {
      badge: 'in the desktop app',
      tone: 'idle',
      pulse: false,
      text: `The desktop app checks the ledger itself. A browser can't, so this is sample data.${NO_SERVER}`,
      upToDate: false,
    };
  if (!status) return { badge: 'connecting', tone: 'warn', pulse: true, text: `Checking…${NO_SERVER}`, upToDate: false };
  const error = status.error && status.error !== STARTING ? status.error : null;
  // A check whose answers have ended is not up to date, whatever page it last saw.
  if (!status.running && status.startedAt > 0) {
    const { lead, details } = failureParts(error, 'it hit a problem. Restart the app to try again.');
    return {
      badge: 'stopped',
      tone: 'danger',
      pulse: false,
      text: `${error ? `The ledger check stopped: ${lead}` : 'The ledger check stopped.'}${NO_SERVER}`,
      upToDate: false,
      failure: details,
    };
  }
  // The chain never started because its description was refused: say so plainly, and no restart.
  if (!status.running && status.startedAt === 0 && error && DESCRIPTION_REFUSED.test(error))
    return {
      badge: 'not available',
      tone: 'idle',
      pulse: false,
      text: `Can't reach the ledger yet: ${STAND_IN_CHAIN}${NO_SERVER}`,
      upToDate: false,
      failure: error,
    };
  if (status.finalized === null || status.finalized === undefined || !status.running) {
    // A client that runs keeps trying by itself; only one that never started needs the app started again.
    const { lead, details } = failureParts(
      error,
      status.running ? "this computer's light client hasn't reached it yet. It keeps trying." : "this computer's light client couldn't start. Restart the app to try again.",
    );
    return {
      badge: 'connecting',
      tone: 'warn',
      pulse: true,
      text: `${error ? `Can't reach the ledger yet: ${lead}` : 'Connecting to the ledger…'}${NO_SERVER}`,
      upToDate: false,
      failure: details,
    };
  }
  const ago = typeof status.finalizedAt === 'number' ? `, ${Math.max(0, Math.floor((now - status.finalizedAt) / 1000))} seconds ago` : '';
  return {
    badge: 'up to date',
    tone: 'ok',
    pulse: false,
    text: `Up to date. Checked to page ${status.finalized}${ago}.${NO_SERVER}`,
    upToDate: true,
  };
}

/** A long hash as its first 8 characters, "…" and its last 4. */
export function shortHash(hash: string | null | undefined): string {
  if (!hash) return '–';
  return hash.length <= 12 ? hash : `${hash.slice(0, 8)}…${hash.slice(-4)}`;
}

export function sizeText(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined) return '…';
  if (bytes < 1_000_000_000) return `${Math.round(bytes / 1_000_000)} MB`;
  return `${(bytes / 1_000_000_000).toFixed(1)} GB`;
}

const PHASE_WORDS: Record<string, string> = {
  off: 'off',
  fetching: 'downloading',
  'waiting-for-power': 'paused',
  starting: 'starting',
  syncing: 'copying',
  synced: 'holding a copy',
  error: 'stopped',
};

export function nodeBadge(node: NodeStatus): { word: string; tone: StatusTone; pulse: boolean } {
  if (!node.enabled) return { word: 'off', tone: 'idle', pulse: false };
  const word = PHASE_WORDS[node.phase] ?? node.phase;
  if (node.phase === 'error') return { word, tone: 'danger', pulse: false };
  if (node.phase === 'syncing') return { word, tone: 'ok', pulse: true };
  if (node.phase === 'synced') return { word, tone: 'ok', pulse: false };
  return { word, tone: 'warn', pulse: false };
}

const known = (n: number | null | undefined): n is number => typeof n === 'number';

/** The node card's sentence for its phase; `off` is the card's own text while off. */
export function nodeText(node: NodeStatus, off: string): string {
  switch (node.phase) {
    case 'off':
      return off;
    case 'fetching':
      return known(node.fetchTotal)
        ? `Downloading what it needs, ${sizeText(node.fetchedBytes ?? 0)} of ${sizeText(node.fetchTotal)}…`
        : 'Downloading what it needs…';
    case 'waiting-for-power':
      return 'Paused on battery. Resumes when plugged in.';
    case 'starting':
      if (unreadable(node)) return UNREADABLE;
      return node.error ? 'Starting again after it stopped…' : 'Starting…';
    case 'syncing':
      if (unreadable(node)) return UNREADABLE;
      return known(node.best) && known(node.highest)
        ? `Copying the ledger: page ${node.best} of ${node.highest}.`
        : 'Copying the ledger…';
    case 'synced':
      if (unreadable(node)) return UNREADABLE;
      return known(node.best) ? `Holding a whole copy, up to page ${node.best}.` : 'Holding a whole copy.';
    case 'error':
      return nodeFailure(node).lead;
    default:
      return node.phase;
  }
}

/** The node runs but its answers about its state can't be read (the back end's words go behind Details). */
export const UNREADABLE = "It runs, but its answers about the ledger can't be read. Still asking…";
const unreadable = (node: NodeStatus) => !!node.error && /can't read/.test(node.error);

/** Whether the card's facts (connections, space) stand: not while the node's answers can't be read. */
export const nodeFactsKnown = (node: NodeStatus) => !unreadable(node);

/**
 * A stopped node's sentence in our words, and the back end's own text for
 * "Details", whatever it says.
 */
export function nodeFailure(node: NodeStatus): { lead: string; details: string | null } {
  return companionFailure(node.error, { program: 'The node program', off: 'switch it off' });
}

/** "Delete the copy" is offered only while switched off with a program installed. */
export function canDelete(node: NodeStatus): boolean {
  return !node.enabled && !!node.version;
}
