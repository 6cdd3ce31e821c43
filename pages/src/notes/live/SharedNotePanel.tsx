// The live note of one room: the document, presence, the copy on this
// computer, the editor and the provider, made together and ended together.
// This file and what it imports load only when the Shared tab opens a room.
import { defaultKeymap } from '@codemirror/commands';
import { EditorState } from '@codemirror/state';
import { EditorView, keymap } from '@codemirror/view';
import { useEffect, useRef, useState } from 'react';
import { yCollab, yUndoManagerKeymap } from 'y-codemirror.next';
import { IndexeddbPersistence } from 'y-indexeddb';
import { Awareness } from 'y-protocols/awareness';
import * as Y from 'yjs';
import { hosts } from '../../edition/hosts';
import { Status } from '../../kit';
import { SharedNoteProvider } from './provider';
import { liveNoteKey, liveNoteRoomId, nameColour } from './room';

export const OFFLINE_AFTER_MS = 4000;

type Badge = 'connecting' | 'connected' | 'offline';

// The editor's own base look sets monospace on its scroller, so the note's
// sans-serif goes there, where the text takes it from.
export const editorLook = EditorView.theme({
  '&': { fontSize: '15px' },
  '.cm-scroller': { fontFamily: 'var(--font-ui, sans-serif)', lineHeight: '1.6' },
  '.cm-content': { padding: '16px 0', fontFamily: 'inherit' },
  // The editor is a control like any other: the accent ring while it has the focus.
  '&.cm-focused': { outline: '2px solid var(--accent)', outlineOffset: '3px' },
});

// Plain typing goes straight into the editor's state. Left to the engine, a
// key is first inserted into the page (which lays the page out) and the editor
// reads it back only then, which held each keystroke's update in the typing
// window a millisecond or two longer. Composing, corrections, pasting, and a
// caret the editor has not read yet (a click just before the key) stay on the
// editor's own path.
export const typeDirectly = EditorView.domEventHandlers({
  beforeinput(event, view) {
    if (event.inputType !== 'insertText' || !event.data || event.isComposing || view.composing || !caretAgrees(view))
      return false;
    view.dispatch(view.state.replaceSelection(event.data), { userEvent: 'input.type', scrollIntoView: true });
    event.preventDefault();
    return true;
  },
});

/** The page's selection is in the editor and where the editor's state has it. */
function caretAgrees(view: EditorView): boolean {
  const selection = view.dom.ownerDocument.getSelection();
  const { ranges, main } = view.state.selection;
  if (!selection?.anchorNode || !selection.focusNode || ranges.length !== 1) return false;
  const inside = (node: Node) => view.contentDOM.contains(node);
  if (!inside(selection.anchorNode) || !inside(selection.focusNode)) return false;
  return (
    view.posAtDOM(selection.anchorNode, selection.anchorOffset) === main.anchor &&
    view.posAtDOM(selection.focusNode, selection.focusOffset) === main.head
  );
}

export default function SharedNotePanel({ room, name }: { room: string; name: string }) {
  const host = useRef<HTMLDivElement>(null);
  const [badge, setBadge] = useState<Badge>('connecting');
  const [here, setHere] = useState(1);

  useEffect(() => {
    let closed = false;
    let provider: SharedNoteProvider | null = null;
    const doc = new Y.Doc();
    const text = doc.getText('body');
    const awareness = new Awareness(doc);
    awareness.setLocalStateField('user', { name, color: nameColour(name) });
    const countHere = () => setHere(awareness.getStates().size);
    awareness.on('change', countHere);
    countHere();
    const store = new IndexeddbPersistence(`tovrin-shared-${room}`, doc);
    const undoManager = new Y.UndoManager(text);
    const view = new EditorView({
      state: EditorState.create({
        doc: text.toString(),
        extensions: [
          keymap.of([...yUndoManagerKeymap, ...defaultKeymap]),
          EditorView.lineWrapping,
          EditorView.contentAttributes.of({ 'aria-label': 'Shared note' }),
          editorLook,
          typeDirectly,
          yCollab(text, awareness, { undoManager }),
        ],
      }),
      parent: host.current!,
    });

    setBadge('connecting');
    let badgeNow: Badge = 'connecting';
    const show = (next: Badge) => {
      badgeNow = next;
      if (!closed) setBadge(next);
    };
    const offline = setTimeout(() => {
      if (badgeNow !== 'connected') show('offline');
    }, OFFLINE_AFTER_MS);

    Promise.all([liveNoteKey(room), liveNoteRoomId(room)])
      .then(([key, roomId]) => {
        if (closed) return;
        provider = new SharedNoteProvider(hosts.liveNotesRelay, roomId, doc, key, awareness);
        // A keystroke is sealed and sent before this computer's copy stores it (the store's
        // write takes about a millisecond of the key's turn): its handler goes behind the provider's.
        doc.off('update', store._storeUpdate);
        doc.on('update', store._storeUpdate);
        provider.on('status', ({ status }) => show(status === 'connected' ? 'connected' : 'connecting'));
      })
      .catch(() => show('offline'));

    return () => {
      closed = true;
      clearTimeout(offline);
      provider?.destroy();
      view.destroy();
      awareness.off('change', countHere);
      awareness.destroy();
      undoManager.destroy();
      void store.destroy();
      doc.destroy();
    };
  }, [room, name]);

  return (
    <div className="notes-live">
      <div className="notes-live-bar">
        {badge === 'connected' && <Status tone="ok">Live</Status>}
        {badge === 'offline' && <Status tone="warn">Offline, editing on this device</Status>}
        {badge === 'connecting' && (
          <Status tone="idle" pulse>
            Connecting
          </Status>
        )}
        <span className="notes-live-here">{here} here</span>
      </div>
      <div ref={host} className="notes-live-editor" />
    </div>
  );
}
