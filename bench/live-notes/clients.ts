// Two members in one live-notes room, in Node: the real provider, CRDT
// document and presence, sealed frames through the test relay. Bundled by
// `run` (the provider is page code) and driven by bench.mjs.
import { Awareness } from 'y-protocols/awareness';
import * as Y from 'yjs';
import { SharedNoteProvider } from '../../pages/src/notes/live/provider';
import { liveNoteKey, liveNoteRoomId } from '../../pages/src/notes/live/room';

export { Y };

export interface Member {
  doc: Y.Doc;
  text: Y.Text;
  provider: SharedNoteProvider;
  connected: Promise<void>;
}

export async function joinRoom(relayBase: string, room: string, name: string, Socket: typeof WebSocket): Promise<Member> {
  const [key, roomId] = await Promise.all([liveNoteKey(room), liveNoteRoomId(room)]);
  const doc = new Y.Doc();
  const awareness = new Awareness(doc);
  awareness.setLocalStateField('user', { name, color: 'hsl(0 70% 45%)' });
  const provider = new SharedNoteProvider(relayBase, roomId, doc, key, awareness, Socket);
  const connected = new Promise<void>((resolve) => provider.on('status', ({ status }) => status === 'connected' && resolve()));
  return { doc, text: doc.getText('body'), provider, connected };
}
