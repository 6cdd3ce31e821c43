// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { absentChain, canDelete, chainRow, checkChainStatus, checkNodeStatus, nodeBadge, nodeText, shortHash, sizeText, STAND_IN_CHAIN, type ChainStatus, type NodeStatus } from './ledgerText';

const node = (over: Partial<NodeStatus>): NodeStatus => ({
  enabled: true, phase: 'off', version: null, fetchedBytes: null, fetchTotal: null, best: null, highest: null,
  peers: null, diskBytes: null, onMains: true, error: null, ...over,
});

describe('the node card by phase', () => {
  it.each([
    [{ enabled: false, phase: 'off' }, 'off', 'idle', 'OFF TEXT'],
    [{ phase: 'fetching', fetchedBytes: 12_400_000, fetchTotal: 48_000_000 }, 'downloading', 'warn', 'Downloading what it needs, 12 MB of 48 MB…'],
    [{ phase: 'fetching', fetchedBytes: 5 }, 'downloading', 'warn', 'Downloading what it needs…'],
    [{ phase: 'waiting-for-power' }, 'paused', 'warn', 'Paused on battery. Resumes when plugged in.'],
    [{ phase: 'starting' }, 'starting', 'warn', 'Starting…'],
    [{ phase: 'syncing', best: 10, highest: 900 }, 'copying', 'ok', 'Copying the ledger: page 10 of 900.'],
    [{ phase: 'syncing', best: 10 }, 'copying', 'ok', 'Copying the ledger…'],
    [{ phase: 'synced', best: 901, highest: 902 }, 'holding a copy', 'ok', 'Holding a whole copy, up to page 901.'],
    // A failure leads with what failed, in our words; the back end's text stays for Details.
    [{ phase: 'error', error: 'the node stopped (exit status: 3)' }, 'stopped', 'danger', 'The node program keeps stopping. Try again, and if it stops again, switch it off.'],
    [{ phase: 'error' }, 'stopped', 'danger', 'The node program hit a problem. Try again, or switch it off.'],
    [
      { phase: 'error', error: "couldn't reach 127.0.0.1:47801 for the node program: OpenSSL/3.0.19: error:0A00010B:SSL routines::wrong version number" },
      'stopped',
      'danger',
      "Couldn't download the node program. Check your connection, then try again.",
    ],
    [{ phase: 'error', error: 'the node manifest names an odd version' }, 'stopped', 'danger', "The download of the node program didn't pass this app's checks, so nothing was installed. Try again later."],
    [{ phase: 'error', error: 'Failed to fetch' }, 'stopped', 'danger', 'The node program hit a problem. Try again, or switch it off.'],
    // Answers about its state that can't be read are said, whatever the phase.
    [
      { phase: 'syncing', error: "the node answers its status questions with something this app can't read" },
      'copying',
      'ok',
      "It runs, but its answers about the ledger can't be read. Still asking…",
    ],
    [
      { phase: 'starting', error: "the node answers its status questions with something this app can't read" },
      'starting',
      'warn',
      "It runs, but its answers about the ledger can't be read. Still asking…",
    ],
    [{ phase: 'starting', error: 'the node stopped (exit status: 3)' }, 'starting', 'warn', 'Starting again after it stopped…'],
    // Switched off while still winding down: the badge follows the switch.
    [{ enabled: false, phase: 'syncing' }, 'off', 'idle', 'Copying the ledger…'],
  ] as [Partial<NodeStatus>, string, string, string][])('%j', (over, word, tone, text) => {
    const n = node(over);
    expect(nodeBadge(n)).toMatchObject({ word, tone, pulse: n.enabled && n.phase === 'syncing' });
    expect(nodeText(n, 'OFF TEXT')).toBe(text);
  });

  it.each([
    [{ enabled: false, version: '1.2' }, true],
    [{ enabled: true, version: '1.2' }, false],
    [{ enabled: false, version: null }, false],
  ] as [Partial<NodeStatus>, boolean][])('offers to delete the copy for %j: %s', (over, offered) => {
    expect(canDelete(node(over))).toBe(offered);
  });

  it.each([
    [null, '…'], [0, '0 MB'], [499_999, '0 MB'], [999_499_999, '999 MB'], [1_000_000_000, '1.0 GB'], [3_460_000_000, '3.5 GB'],
  ] as [number | null, string][])('size of %s bytes reads %s', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });
});

describe('the chain row', () => {
  const base: ChainStatus = { running: true, chain: 'Solo chain', startedAt: 1000, finalized: null, error: null };
  const tail = " It takes no server's word for it.";
  const now = 1_700_000_010_000;

  it.each([
    ['before the first answer', undefined, 'connecting', 'Checking…'],
    ['starting', { ...base, error: 'the light client is starting' }, 'connecting', 'Connecting to the ledger…'],
    ['not started yet', { ...absentChain('the light client is starting') }, 'connecting', 'Connecting to the ledger…'],
    ['an error, no block', { ...base, error: 'no peers' }, 'connecting', "Can't reach the ledger yet: no peers"],
    ['a failed call', absentChain('the bridge went away'), 'connecting', "Can't reach the ledger yet: the bridge went away"],
    ['up to date', { ...base, finalized: 42, finalizedAt: now - 7400 }, 'up to date', 'Up to date. Checked to page 42, 7 seconds ago.'],
    ['a clock behind the block', { ...base, finalized: 42, finalizedAt: now + 5000 }, 'up to date', 'Up to date. Checked to page 42, 0 seconds ago.'],
    ['no time for the block', { ...base, finalized: 42 }, 'up to date', 'Up to date. Checked to page 42.'],
    ['answers ended', { ...base, running: false, finalized: 42, error: 'the light client stopped' }, 'stopped', 'The ledger check stopped: the light client stopped'],
    [
      "the light client's refusal of the chain description this build carries",
      absentChain('Failed to build genesis chain information: Error when initializing the virtual machine: FailedToParse'),
      'not available',
      `Can't reach the ledger yet: ${STAND_IN_CHAIN}`,
    ],
    [
      "a start that failed in the light client's other words",
      absentChain('FailedToParse: JSON-RPC channel'),
      'connecting',
      "Can't reach the ledger yet: this computer's light client couldn't start. Restart the app to try again.",
    ],
    [
      'a running client with raw words',
      { ...base, error: 'RuntimeCall failed: connect failed' },
      'connecting',
      "Can't reach the ledger yet: this computer's light client hasn't reached it yet. It keeps trying.",
    ],
  ] as [string, ChainStatus | undefined, string, string][])('%s', (_name, status, badge, text) => {
    const row = chainRow(status, true, now);
    expect(row.badge).toBe(badge);
    expect(row.text).toBe(text + tail);
    expect(row.upToDate).toBe(badge === 'up to date');
    // What didn't lead is kept for Details.
    expect(row.failure ?? null).toBe(/light client (couldn|hasn)|stand-in/.test(text) ? status?.error : null);
    // A restart is offered only where it can help: a client that never started for a passing reason.
    expect(row.text.includes('Restart the app')).toBe(text.includes("couldn't start"));
  });

  it.each([
    ['no record', null],
    ['text', '{"running":tr'],
    ['a record without its running flag', { chain: 'Solo chain' }],
  ])('reads %s from the back end as a failed call', (_name, value) => {
    const status = checkChainStatus(value);
    expect(status).toMatchObject({ running: false, startedAt: 0 });
    expect(chainRow(status, true).text).not.toMatch(/undefined|null/);
  });

  it('reads a node record only with its switch and phase, odd fields as unknown', () => {
    expect([null, 'x', [], { enabled: true }, { phase: 'off' }].map(checkNodeStatus)).toEqual([null, null, null, null, null]);
    const read = checkNodeStatus({ enabled: true, phase: 'synced', best: 'many', diskBytes: -5, version: '' });
    expect(read).toMatchObject({ best: null, diskBytes: null, version: null, onMains: false });
    expect(nodeText(read!, 'off')).toBe('Holding a whole copy.');
  });

  it('reads odd fields of a record as unknown', () => {
    const status = checkChainStatus({ running: true, chain: 5, finalized: '42', finalizedAt: 'now', peers: -1, startedAt: 1000 });
    expect(status).toMatchObject({ running: true, chain: '', finalized: null, finalizedAt: null, peers: null, startedAt: 1000 });
    expect(chainRow(status, true).badge).toBe('connecting');
  });

  it('outside the desktop app says why it shows sample data', () => {
    expect(chainRow(absentChain(), false)).toMatchObject({
      badge: 'in the desktop app',
      text: `The desktop app checks the ledger itself. A browser can't, so this is sample data.${tail}`,
    });
  });

  it('shortens hashes to their ends', () => {
    expect(shortHash('0x1234567890abcdef1234')).toBe('0x123456…1234');
    expect(shortHash(null)).toBe('–');
  });
});
