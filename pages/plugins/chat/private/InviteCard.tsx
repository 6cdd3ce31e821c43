// Making an invite link: one link for one person, recorded at the invite
// service and bound to the member's check-in.
import { useEffect, useRef, useState } from 'react';
import { Button, Card, failureText, Notice } from '../../../src/plugin-api';
import type { Minted, TrustKeeper } from './trust';

function warning(minted: Minted): string | null {
  if (minted.invite.mintError) return "The link works, but the invite couldn't be recorded. Try another later.";
  if (minted.checkIn.status === 'needs-approval') return 'Turn check-ins on above, so this invite is recorded as a real one.';
  if (minted.checkIn.status === 'failed') return `Your check-in didn't go through: ${minted.checkIn.error ?? ''}`.trim();
  return null;
}

export function InviteCard({ keeper }: { keeper: TrustKeeper }) {
  const [minted, setMinted] = useState<Minted | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  const make = async () => {
    setBusy(true);
    setError(null);
    setCopied(false);
    try {
      setMinted(await keeper.mint());
    } catch (e) {
      setError(failureText(e));
    } finally {
      setBusy(false);
    }
  };
  const copy = async () => {
    if (!minted) return;
    try {
      await navigator.clipboard.writeText(minted.link);
      setCopied(true);
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(() => setCopied(false), 1500);
    } catch (e) {
      setError(failureText(e));
    }
  };
  const warn = minted && warning(minted);

  return (
    <Card className="private-card" aria-label="Invite someone">
      <h2>Invite someone</h2>
      <p className="chat-faint">A link for one person. Send it to them however you like. It works once.</p>
      {minted ? (
        <>
          <p className="chat-mono private-link">{minted.link}</p>
          <div className="private-actions">
            <Button variant="primary" onClick={() => void copy()}>
              {copied ? 'Copied' : 'Copy the link'}
            </Button>
            <Button busy={busy} onClick={() => void make()}>
              Make another
            </Button>
          </div>
          {warn && <Notice>{warn}</Notice>}
        </>
      ) : (
        <Button variant="primary" busy={busy} onClick={() => void make()}>
          Make an invite link
        </Button>
      )}
      {error && <Notice tone="danger">{error}</Notice>}
    </Card>
  );
}
