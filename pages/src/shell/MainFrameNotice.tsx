import { useEffect, useState } from 'react';
import { inDesktopShell, listenBackend } from '../backend';
import { afterFirstPaint, Button, Notice } from '../kit';
import { backWords, isBackReason, takeComeBack, type BackReason } from './mainFrame';

/** The one line that says the window had to come back, until the member dismisses it. */
export function MainFrameNotice() {
  const [reason, setReason] = useState<BackReason | null>(() => takeComeBack()?.reason ?? null);

  useEffect(() => {
    if (!inDesktopShell()) return;
    let stop: (() => void) | undefined;
    let gone = false;
    // Listening loads the shell's event modules: not while the first screen is
    // still being drawn. The notice only follows a navigation the page made,
    // which the member can't have done before the page showed.
    const waiting = afterFirstPaint(() => {
      listenBackend<{ reason?: unknown }>('main-frame', (payload) => {
        if (isBackReason(payload?.reason)) setReason(payload.reason);
      }).then(
        (unlisten) => (gone ? unlisten() : (stop = unlisten)),
        () => {},
      );
    });
    return () => {
      gone = true;
      waiting();
      stop?.();
    };
  }, []);

  if (!reason) return null;
  return (
    <div className="main-frame-notice" data-reason={reason}>
      <Notice>{backWords[reason]}</Notice>
      <Button variant="quiet" onClick={() => setReason(null)}>
        Dismiss
      </Button>
    </div>
  );
}
