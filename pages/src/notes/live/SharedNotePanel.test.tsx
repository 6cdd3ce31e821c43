import 'fake-indexeddb/auto';
import { EditorView } from '@codemirror/view';
import { render } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { memoryRelay } from './memoryRelay';
import SharedNotePanel from './SharedNotePanel';

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

it('a keystroke is sealed and on the socket before this computer’s copy stores it', async () => {
  const relay = memoryRelay();
  vi.stubGlobal('WebSocket', relay.Socket);
  const order: string[] = [];
  const send = relay.Socket.prototype.send;
  vi.spyOn(relay.Socket.prototype, 'send').mockImplementation(function (this: WebSocket, data) {
    if ((data as Uint8Array)[0] === 0) order.push('sent');
    return send.call(this, data);
  });
  const add = IDBObjectStore.prototype.add;
  vi.spyOn(IDBObjectStore.prototype, 'add').mockImplementation(function (this: IDBObjectStore, ...args) {
    order.push('stored');
    return add.apply(this, args);
  });

  const { container } = render(<SharedNotePanel room="order-room" name="ada" />);
  // Connected, and the copy on this computer open (it stores the whole note once when it opens).
  await vi.waitFor(() => expect(container.textContent).toContain('Live'));
  await vi.waitFor(() => expect(order).toContain('stored'));
  order.length = 0;

  const view = EditorView.findFromDOM(container.querySelector('.cm-editor') as HTMLElement)!;
  view.dispatch({ changes: { from: 0, insert: 'r' }, userEvent: 'input.type' });
  await vi.waitFor(() => expect(order).toContain('stored'));
  expect(order).toEqual(['sent', 'stored']);
});
