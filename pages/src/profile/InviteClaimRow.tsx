import { useState } from 'react';
import type { EditionConfig } from '../edition/editions';
import { claimInvite, claimNotice } from '../invites/claim';
import { Button, FailureNotice, inputClass, Notice, Row, useSlowNotice } from '../kit';

/** "Arrived with an invite?": paste the link to record who brought you in. */
export function InviteClaimRow({ edition, session }: { edition: EditionConfig; session: string }) {
  const [link, setLink] = useState('');
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<{ text: string; tone: 'ok' | 'danger' } | null>(null);
  const slow = useSlowNotice(busy);
  const claim = async () => {
    setBusy(true);
    setNotice(null);
    const result = await claimInvite(edition, link, session);
    setBusy(false);
    setNotice(claimNotice(result, edition.instance.name));
    if (result.ok) setLink('');
  };
  return (
    <Row
      title="Arrived with an invite?"
      detail={
        <>
          Paste the link you were sent. It records who brought you in, and brings through anything they set up for you, such as your role.
          <span className="profile-claim">
            <input
              className={inputClass}
              aria-label="Your invite link"
              placeholder={`${edition.invite?.base ?? ''}/join#…`}
              spellCheck={false}
              value={link}
              onChange={(e) => setLink(e.target.value)}
            />
            <Button variant="primary" busy={busy} disabled={!link.includes('#')} onClick={() => void claim()}>
              Use it
            </Button>
          </span>
          {slow && <Notice>{edition.instance.name}'s server is slow to answer. Still trying…</Notice>}
          {notice &&
            (notice.tone === 'danger' ? (
              <FailureNotice text={notice.text} fallback="That did not work. Try again." />
            ) : (
              <Notice tone={notice.tone}>{notice.text}</Notice>
            ))}
        </>
      }
    />
  );
}
