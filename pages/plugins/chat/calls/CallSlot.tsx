// The room header's call part: who is in the room's call, whether it
// records, and the buttons to call or join; or, while the user is in a call
// elsewhere, where that call is.
import { Phone, Video } from 'lucide-react';
import { Button } from '../../../src/plugin-api';
import { chat } from '../controller';
import { memberName, roomName } from '../model';
import { useChat } from '../useChat';
import { calls } from './controller';
import { callCount, roomCall } from './room';
import { hasWebRtc, NO_MEDIA_ID, NO_WEBRTC } from './rules';
import { useCalls } from './useCalls';

export function CallSlot({ roomId }: { roomId: string }) {
  const state = useChat();
  const callState = useCalls();
  const client = chat.client;
  if (!client) return null;
  const active = callState.active;
  const direct = state.direct.get(roomId);

  if (active && active.roomId !== roomId) {
    const other = state.direct.get(active.roomId);
    const room = client.getRoom(active.roomId);
    return (
      <div className="call-slot">
        <span className="call-mark">{other ? `In a call with ${memberName(room, other)}.` : `In a call in ${room ? roomName(room) : active.roomId}.`}</span>
        <Button size="sm" onClick={() => chat.openRoom(active.roomId)}>
          Go back
        </Button>
        <Button size="sm" variant="danger" onClick={() => void calls.leave()}>
          Leave
        </Button>
      </div>
    );
  }
  if (active) return null;

  const n = callCount(client, roomId);
  const info = roomCall(client, roomId, !!direct);
  const busy = callState.starting === roomId;
  const place = (video: boolean) => void calls.place(roomId, video);
  const mark = info?.autoOn ? 'recording' : info?.recording.active ? 'recording, you join with your microphone off' : '';
  // Without call media the buttons stay, disabled, and the call area under the header says why, once.
  const noMedia = !hasWebRtc();
  const why = noMedia ? { title: NO_WEBRTC, 'aria-describedby': NO_MEDIA_ID } : {};
  return (
    <div className="call-slot">
      {n > 0 && <span className="call-mark">{n} in a call</span>}
      {mark && <span className="call-mark call-recording">{mark}</span>}
      <Button size="sm" icon={Phone} busy={busy} disabled={noMedia || !!callState.starting} onClick={() => place(false)} {...why}>
        {n > 0 ? 'Join with voice' : direct ? `Call ${memberName(client.getRoom(roomId), direct)}` : 'Voice call'}
      </Button>
      <Button size="sm" icon={Video} disabled={noMedia || !!callState.starting} onClick={() => place(true)} {...why}>
        {n > 0 ? 'Join with video' : 'Video call'}
      </Button>
    </div>
  );
}
