import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it } from 'vitest';
import { editorLook, typeDirectly } from './SharedNotePanel';

let view: EditorView | null = null;
afterEach(() => view?.destroy());

function editor(doc: string, caret: number) {
  const parent = document.createElement('div');
  document.body.append(parent);
  view = new EditorView({ doc, selection: { anchor: caret }, extensions: [typeDirectly], parent });
  return view;
}

/** Puts the page's caret at `offset` in the editor's first line, or at `node` when given. */
function pageCaret(target: EditorView, offset: number, node?: Node) {
  document.getSelection()!.collapse(node ?? target.contentDOM.querySelector('.cm-line')!.firstChild, offset);
}

function key(target: EditorView, init: InputEventInit) {
  const event = new InputEvent('beforeinput', { bubbles: true, cancelable: true, ...init });
  target.contentDOM.dispatchEvent(event);
  return event;
}

describe('the live note’s editor', () => {
  it('writes in 15 px sans-serif at 1.6 lines, not the editor’s monospace', () => {
    const parent = document.createElement('div');
    document.body.append(parent);
    view = new EditorView({ doc: 'Hello', extensions: [editorLook], parent });
    const scroller = getComputedStyle(view.dom.querySelector('.cm-scroller')!);
    expect(scroller.fontFamily).toBe('var(--font-ui, sans-serif)');
    expect(scroller.lineHeight).toBe('1.6');
    expect(getComputedStyle(view.dom).fontSize).toBe('15px');
    expect(getComputedStyle(view.contentDOM).paddingTop).toBe('16px');
  });

  it('takes a typed character into its state itself, at the caret, in place of the page inserting it', () => {
    const target = editor('Hello', 5);
    pageCaret(target, 5);
    const event = key(target, { inputType: 'insertText', data: '!' });
    expect(event.defaultPrevented).toBe(true);
    expect(target.state.doc.toString()).toBe('Hello!');
    expect(target.state.selection.main.head).toBe(6);
  });

  it.each([
    ['while composing', { inputType: 'insertText', data: 'é', isComposing: true }, 5],
    ['a correction', { inputType: 'insertReplacementText', data: 'Help' }, 5],
    ['a paste', { inputType: 'insertFromPaste', data: null }, 5],
    ['with the page’s caret where the editor has not read it yet', { inputType: 'insertText', data: '!' }, 2],
    ['with the page’s caret outside the editor', { inputType: 'insertText', data: '!' }, -1],
  ])('leaves the page’s own insertion alone %s', (_, init, at) => {
    const target = editor('Hello', 5);
    if (at >= 0) pageCaret(target, at);
    else pageCaret(target, 0, document.body);
    const event = key(target, init as InputEventInit);
    expect(event.defaultPrevented).toBe(false);
    expect(target.state.doc.toString()).toBe('Hello');
  });
});
