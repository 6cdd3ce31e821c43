// Someone is calling: the latest ring, unless the user is already in that
// room's call, with the answers.
import { Phone, Video } from 'lucide-react';
import { Button } from '../../../src/plugin-api';
import { calls } from './controller';
import { ringText, shownRing } from './rules';
import { useCalls } from './useCalls';

export function RingNotice() {
  const state = useCalls();
  const ring = shownRing(state.rings, state.active?.roomId ?? null);
  if (!ring) return null;
  return (
    <div className="call-ring" role="alert">
      <strong>{ringText(ring)}</strong>
      <div className="call-buttons">
        <Button size="sm" variant="primary" icon={Phone} onClick={() => void calls.answer(ring, false)}>
          Answer
        </Button>
        <Button size="sm" icon={Video} onClick={() => void calls.answer(ring, true)}>
          Answer with video
        </Button>
        <Button size="sm" variant="quiet" onClick={() => calls.dropRing(ring.roomId)}>
          Not now
        </Button>
      </div>
    </div>
  );
}
