import { useState } from 'react';
import { invokeBackend } from '../../backend';
import { Button, Card, Details, FailureNotice, Facts, LoadingLine, Status, usePoll, useSlowNotice } from '../../kit';
import { canDelete, checkNodeStatus, nodeBadge, nodeFactsKnown, nodeFailure, nodeText, sizeText, type NodeStatus } from './ledgerText';
import './ledger.css';

export const DEFAULT_OFF = 'Off. Keep a whole copy here to make tampering harder.';
export const DEFAULT_NOTE =
  'It helps others check their copies. It only reads, never writes, runs only when plugged in and stops when the app quits. The app checks who made it before it runs.';

interface Props {
  chain?: string;
  title?: string;
  off?: string;
  note?: string;
}

/** One full node of this computer: its state, the switch, and freeing its folder. Desktop app only. */
export function LedgerCard({ chain = 'ostravine', title = 'Help keep the ledger', off = DEFAULT_OFF, note = DEFAULT_NOTE }: Props) {
  const [node, setNode] = useState<NodeStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  // A failed read, or a record that can't be read, keeps the last record.
  usePoll(
    async () => {
      const read = checkNodeStatus(await invokeBackend<unknown>('node_status', { chain }));
      if (read) setNode(read);
    },
    3000,
    true,
    chain,
  );
  const slow = useSlowNotice(!node, chain);

  const act = async (command: 'node_set_enabled' | 'node_remove', args: Record<string, unknown>) => {
    setBusy(true);
    setFailure(null);
    try {
      const read = checkNodeStatus(await invokeBackend<unknown>(command, { chain, ...args }));
      if (read) setNode(read);
      else setFailure("The answer about this computer's copy couldn't be read. Try again in a moment.");
    } catch (e) {
      setFailure(e instanceof Error ? e.message : String(e));
    } finally {
      setBusy(false);
    }
  };

  const badge = node && nodeBadge(node);
  const running = node && (node.phase === 'syncing' || node.phase === 'synced') && nodeFactsKnown(node);
  return (
    <Card className="ledger-node" data-chain={chain}>
      <div className="ledger-node-head">
        <h3>{title}</h3>
        {badge && (
          <Status tone={badge.tone} pulse={badge.pulse}>
            {badge.word}
          </Status>
        )}
      </div>
      {!node ? (
        <>
          <LoadingLine text="Reading this computer's copy" />
          {slow && <p className="ledger-node-text">This computer's copy can't be read just now. Still trying…</p>}
        </>
      ) : (
        <>
          <p className="ledger-node-text">{nodeText(node, off)}</p>
          {/* The back end's own words, for a stop or for answers that can't be read. */}
          {node.enabled && node.phase !== 'off' && <Details text={node.phase === 'error' ? nodeFailure(node).details : node.error} />}
          {running && (
            <Facts
              items={[
                ['Connections', node.peers ?? '–'],
                ['Space used', sizeText(node.diskBytes)],
                ['Version', node.version ?? '–'],
                ['Power', node.onMains ? 'plugged in' : 'on battery'],
              ]}
            />
          )}
          <div className="ledger-node-actions">
            {node.enabled && node.phase === 'error' && (
              <Button variant="primary" busy={busy} onClick={() => void act('node_set_enabled', { enabled: true })}>
                Try again
              </Button>
            )}
            <Button variant={node.enabled ? 'secondary' : 'primary'} busy={busy} onClick={() => void act('node_set_enabled', { enabled: !node.enabled })}>
              {node.enabled ? 'Switch off' : 'Switch on'}
            </Button>
            {canDelete(node) && (
              <Button variant="quiet" disabled={busy} onClick={() => void act('node_remove', {})}>
                Delete the copy and free {sizeText(node.diskBytes)}
              </Button>
            )}
          </div>
        </>
      )}
      <p className="ledger-node-note">{note}</p>
      {failure && <FailureNotice text={failure} fallback="That didn't work. Try again in a moment." />}
    </Card>
  );
}
