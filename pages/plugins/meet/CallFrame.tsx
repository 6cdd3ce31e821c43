import { PhoneOff } from 'lucide-react';
import { Button, OutsideFrame } from '../../src/plugin-api';

const ALLOW = 'camera; microphone; display-capture; autoplay; clipboard-write; fullscreen';

/** The call room inside the window, on the room's own origin. */
export function CallFrame({ src, title, onLeave }: { src: string; title: string; onLeave(): void }) {
  return (
    <div className="meet-call">
      <div className="meet-call-bar">
        <span>{title}</span>
        <Button variant="danger" icon={PhoneOff} onClick={onLeave}>
          Leave the call
        </Button>
      </div>
      <OutsideFrame className="meet-call-frame" src={src} title={title} sandbox="allow-scripts allow-same-origin allow-forms" allow={ALLOW} allowFullScreen />
    </div>
  );
}
