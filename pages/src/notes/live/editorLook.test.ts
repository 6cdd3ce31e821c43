import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it } from 'vitest';
import { editorLook } from './SharedNotePanel';

let view: EditorView | null = null;
afterEach(() => view?.destroy());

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
});
