import { ArrowLeft } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { Button, Gate, instance, openExternal, OutsideFrame, reportSessionRejected, useFrameWait, type PluginContext } from '../../src/plugin-api';
import { channelAddress, channelMessage, channelOrigin, handedSession } from './channel';
import './watch.css';

function SignInPanel({ onBack }: { onBack(): void }) {
  return (
    <div className="watch-sign-in">
      <Button variant="quiet" icon={ArrowLeft} onClick={onBack}>
        Back to the channel
      </Button>
      <Gate
        title="Sign in to Quaymark"
        text={`You are watching as a guest from ${instance.name}. Quaymark keeps its own members and its own sign-in, so joining in happens in its space, not this one.`}
        actions={
          <Button variant="primary" onClick={() => channelOrigin && void openExternal(channelOrigin)}>
            Go to their site
          </Button>
        }
      />
    </div>
  );
}

/** The partner channel in a sandboxed frame, and its few messages. */
export function WatchPanel({ identity }: PluginContext) {
  const frame = useRef<HTMLIFrameElement>(null);
  const wait = useFrameWait(channelAddress ?? '', 'Quaymark');
  const [signIn, setSignIn] = useState(false);
  const session = handedSession(identity);
  const latest = useRef(session);
  latest.current = session;
  const ready = useRef(false);

  const post = (value: string | null) =>
    channelOrigin && frame.current?.contentWindow?.postMessage({ type: 'brimfold:session', session: value }, channelOrigin);

  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      const message = channelMessage(event, channelOrigin, frame.current?.contentWindow);
      if (!message) return;
      if (message.type === 'brimfold:ready') {
        ready.current = true;
        post(latest.current);
      } else if (message.type === 'brimfold:sign-in') setSignIn(true);
      else if (message.type === 'brimfold:session-rejected') {
        if (latest.current) reportSessionRejected(latest.current);
      } else void openExternal(message.url);
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, []);

  // A changed session goes to a channel that has said it is ready.
  useEffect(() => {
    if (ready.current) post(session);
  }, [session]);

  return (
    <div className="watch">
      {signIn && <SignInPanel onBack={() => setSignIn(false)} />}
      <div className="watch-stage" hidden={signIn}>
        {channelAddress && !wait.loaded && (
          <div className="watch-on-air">
            {wait.failure ? (
              <div className="watch-failed" role="alert">
                <p>{wait.failure}</p>
                <Button onClick={wait.retry}>Try again</Button>
              </div>
            ) : (
              <div className="watch-waiting" aria-busy="true">
                <span>On air</span>
                {wait.slow && <p role="status">{wait.slow}</p>}
              </div>
            )}
          </div>
        )}
        {channelAddress ? (
          // Loaded once its host check found a page it read whole: a page without end is never taken in.
          wait.checked && (
          <OutsideFrame
            key={wait.attempt}
            ref={frame}
            className="watch-frame"
            // Until it shows, the frame takes no clicks: "Try again" lies under it.
            style={{ opacity: wait.loaded ? 1 : 0, pointerEvents: wait.loaded ? 'auto' : 'none' }}
            src={channelAddress}
            title="Quaymark"
            sandbox="allow-scripts allow-same-origin allow-forms"
            allow="autoplay; fullscreen; picture-in-picture"
            allowFullScreen
            onLoad={wait.onLoad}
          />
          )
        ) : (
          <Gate title="The channel isn't available" text="This build has no safe address for the channel." />
        )}
      </div>
    </div>
  );
}
