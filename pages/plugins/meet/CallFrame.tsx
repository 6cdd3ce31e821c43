import { PhoneOff } from 'lucide-react';
import { Button, LoadingLine, Notice, OutsideFrame, useFrameWait } from '../../src/plugin-api';

const ALLOW = 'camera; microphone; display-capture; autoplay; clipboard-write; fullscreen';

/** The call room inside the window, on the room's own origin, shown once its host has answered well. */
export function CallFrame({ src, title, onLeave }: { src: string; title: string; onLeave(): void }) {
  const wait = useFrameWait(src, 'the call room');
  return (
    <div className="meet-call">
      <div className="meet-call-bar">
        <span>{title}</span>
        <Button variant="danger" icon={PhoneOff} onClick={onLeave}>
          Leave the call
        </Button>
      </div>
      <div className="meet-call-stage">
        {!wait.loaded && (
          <div className="meet-call-wait">
            {wait.failure ? (
              <>
                <Notice tone="danger">{wait.failure}</Notice>
                <Button onClick={wait.retry}>Try again</Button>
              </>
            ) : (
              <>
                <LoadingLine text="Opening the call room" />
                {wait.slow && <p className="meet-slow">{wait.slow}</p>}
              </>
            )}
          </div>
        )}
        <OutsideFrame
          key={wait.attempt}
          className="meet-call-frame"
          // Hidden, and taking no clicks, until its host has answered well.
          style={{ visibility: wait.loaded ? 'visible' : 'hidden' }}
          src={src}
          title={title}
          sandbox="allow-scripts allow-same-origin allow-forms"
          allow={ALLOW}
          allowFullScreen
          onLoad={wait.onLoad}
        />
      </div>
    </div>
  );
}
