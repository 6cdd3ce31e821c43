// Shown while check-ins are off or one waits: invites are recorded as real
// ones only with a check-in.
import { Button, checkInsSupported, failureText, Gate, turnOnCheckIns, useCheckIns, useIdentity, Notice } from '../../../src/plugin-api';
import { useState } from 'react';

export function CheckInsCard({ waiting }: { waiting: boolean }) {
  const { grant, approving } = useCheckIns();
  const { identity } = useIdentity();
  const [error, setError] = useState<string | null>(null);
  if (!checkInsSupported() || (grant && !waiting)) return null;
  const session = identity.session;
  const turnOn = () => {
    if (!session) return;
    setError(null);
    turnOnCheckIns(session).catch((e: unknown) => setError(failureText(e)));
  };
  return (
    <Gate
      title="Check-ins are off"
      text="Turn them on so an invite you make or accept is recorded as a real one. One passkey tap, for up to 12 hours. Your messages are not part of it."
      actions={
        <>
          {session ? (
            <Button variant="primary" busy={approving} onClick={turnOn}>
              {approving ? 'Waiting for your passkey' : 'Turn on'}
            </Button>
          ) : (
            <Notice>Turn on in Profile</Notice>
          )}
          {error && <Notice tone="danger">{error}</Notice>}
        </>
      }
    />
  );
}
