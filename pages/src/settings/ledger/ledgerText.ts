// What the ledger card says, worked out from the back end's records alone.
import { failureParts, type StatusTone } from '../../kit';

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
  if (status.finalized === null || status.finalized === undefined || !status.running) {
    const { lead, details } = failureParts(error, "this computer's light client couldn't start. Restart the app to try again.");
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
      return 'Starting…';
    case 'syncing':
      return known(node.best) && known(node.highest)
        ? `Copying the ledger: page ${node.best} of ${node.highest}.`
        : 'Copying the ledger…';
    case 'synced':
      return `Holding a whole copy, up to page ${node.best ?? 0}.`;
    case 'error':
      return `Stopped: ${nodeFailure(node).lead}`;
    default:
      return node.phase;
  }
}

/**
 * A stopped node's sentence and, when the back end's text isn't plain words
 * (a download that met the network stack's error), that text for "Details".
 */
export function nodeFailure(node: NodeStatus): { lead: string; details: string | null } {
  const error = node.error?.trim() || null;
  if (error && /^couldn't reach /.test(error))
    return { lead: "couldn't download the node program. Check your connection, then switch it off and on.", details: error };
  return failureParts(error, error ? "it wouldn't run. Switch it off and on to try again." : "it wouldn't run");
}

/** "Delete the copy" is offered only while switched off with a program installed. */
export function canDelete(node: NodeStatus): boolean {
  return !node.enabled && !!node.version;
}
