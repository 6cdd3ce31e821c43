import { KeyRound } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { activeEdition } from '../edition/collectives';
import { Button, CodeDisplay, FailureNotice, Gate, LoadingLine, Notice, useSlowNotice } from '../kit';
import { failureText } from '../services/failure';
import { failureDetails } from '../services/service';
import { openExternal } from './openExternal';
import { SIGN_IN_SERVICE, signInWithPasskey, type PendingSignIn, type SignInResult } from './signIn';

/** Polls in a row that must fail before the waiting view says the service is out of reach. */
export const QUIET_POLLS = 3;
export const STILL_TRYING = "Can't reach the sign-in service right now. Still trying; check your connection.";
export const SLOW_TO_ANSWER = 'The sign-in service is slow to answer. Still trying…';

interface Props {
  onSignedIn(result: SignInResult): void | Promise<void>;
  title?: string;
  lede?: ReactNode;
}

export function approveHost(): string {
  try {
    return new URL(activeEdition.signIn.approve).host;
  } catch {
    return activeEdition.signIn.approve;
  }
}

/** "ABCD1234" shows as "ABCD-1234". */
export const spacedCode = (code: string) => `${code.slice(0, 4)}-${code.slice(4)}`;

export function SignInCard({ onSignedIn, title = 'Sign in with your passkey', lede }: Props) {
  const host = approveHost();
  const [busy, setBusy] = useState(false);
  const [pending, setPending] = useState<PendingSignIn | null>(null);
  const [error, setError] = useState<{ text: string; details: string | null } | null>(null);
  const [failedPolls, setFailedPolls] = useState(0);
  // A poll out for long says the service is slow well before three have failed.
  const [polls, setPolls] = useState({ sent: 0, out: false });
  const slowStart = useSlowNotice(busy && !pending);
  const slowPoll = useSlowNotice(polls.out, polls.sent);
  const running = useRef<PendingSignIn | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      running.current?.cancel();
    };
  }, []);

  const start = async () => {
    setBusy(true);
    setError(null);
    setFailedPolls(0);
    try {
      const signIn = await signInWithPasskey({
        onPollStart: () => mounted.current && setPolls((p) => ({ sent: p.sent + 1, out: true })),
        onPoll: (n) => {
          if (!mounted.current) return;
          setFailedPolls(n);
          setPolls((p) => ({ ...p, out: false }));
        },
      });
      running.current = signIn;
      if (!mounted.current) return signIn.cancel();
      setPending(signIn);
      void openExternal(signIn.url);
      const result = await signIn.done;
      if (mounted.current) await onSignedIn(result);
    } catch (e) {
      const message = e instanceof Error ? e.message : String(e);
      if (mounted.current && message !== 'cancelled') setError({ text: failureText(e, SIGN_IN_SERVICE), details: failureDetails(e) });
    } finally {
      running.current = null;
      if (mounted.current) {
        setPending(null);
        setBusy(false);
        setPolls((p) => ({ ...p, out: false }));
      }
    }
  };

  if (pending) {
    return (
      <Gate
        icon={KeyRound}
        title="Approve in your browser"
        text={`Check ${host} shows this code, then approve with your passkey. A different code means someone else started it. Don't approve.`}
        actions={
          <div className="signin-waiting">
            <CodeDisplay code={spacedCode(pending.code)} />
            <LoadingLine text="Waiting for you to approve" />
            {failedPolls >= QUIET_POLLS ? <Notice tone="muted">{STILL_TRYING}</Notice> : slowPoll && <Notice tone="muted">{SLOW_TO_ANSWER}</Notice>}
            <div className="kit-gate-actions">
              <Button onClick={() => void openExternal(pending.url)}>Open the page again</Button>
              <Button variant="quiet" onClick={() => pending.cancel()}>
                Cancel
              </Button>
            </div>
          </div>
        }
      />
    );
  }

  return (
    <Gate
      icon={KeyRound}
      title={title}
      text={
        <>
          {lede && <span className="signin-lede">{lede} </span>}
          {`Your browser opens ${host}. Approve with your passkey and come back signed in.`}
        </>
      }
      actions={
        <div className="signin-idle">
          <Button variant="primary" size="md" busy={busy} onClick={() => void start()}>
            {busy ? 'Opening your browser' : 'Sign in with your passkey'}
          </Button>
          {/* A service's bare code word ("internal") is no sentence: say it in ours, keep it in Details. */}
          {slowStart && <Notice tone="muted">{SLOW_TO_ANSWER}</Notice>}
          {error && <FailureNotice text={error.text} fallback="The sign-in service had a problem. Try again in a moment." details={error.details} />}
        </div>
      }
    />
  );
}
