// Someone is calling: the latest ring, unless the user is already in that
// room's call, with the answers.
import { Phone, Video } from 'lucide-react';
import { Button } from '../../../src/plugin-api';
import { calls } from './controller';
import { hasWebRtc, ringText, shownRing } from './rules';
import { useCalls } from './useCalls';

export const RING_ELSEWHERE = "This window can't carry the call's sound or video. Answer it from another Matrix app, or from your browser.";

export function RingNotice() {
  const state = useCalls();
  const ring = shownRing(state.rings, state.active?.roomId ?? null);
  if (!ring) return null;
  // Without call media the ring still shows who calls; answering is offered elsewhere, and the reason is said here.
  const noMedia = !hasWebRtc();
  return (
    <div className="call-ring" role="alert">
      <strong>{ringText(ring)}</strong>
      {noMedia && <p className="call-no-media">{RING_ELSEWHERE}</p>}
      <div className="call-buttons">
        <Button size="sm" variant="primary" icon={Phone} disabled={noMedia} onClick={() => void calls.answer(ring, false)}>
          Answer
        </Button>
        <Button size="sm" icon={Video} disabled={noMedia} onClick={() => void calls.answer(ring, true)}>
          Answer with video
        </Button>
        <Button size="sm" variant="quiet" onClick={() => calls.dropRing(ring.roomId)}>
          Not now
        </Button>
      </div>
    </div>
  );
}
