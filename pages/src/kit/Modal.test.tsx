import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Button } from './Button';
import { Modal } from './Modal';
import { useConfirm } from './useConfirm';

const key = (k: string, shiftKey = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: k, shiftKey });
const focused = () => (document.activeElement as HTMLElement | null)?.textContent || document.activeElement?.getAttribute('aria-label');

/** A page with a button that opens a modal holding two fields and a nested confirmation. */
function Harness({ onClose = () => {} }: { onClose?(): void }) {
  const [open, setOpen] = useState(false);
  const [inner, setInner] = useState(false);
  return (
    <>
      <button>Before</button>
      <button onClick={() => setOpen(true)}>Open</button>
      {open && (
        <Modal
          title="Plugins"
          onClose={() => {
            onClose();
            setOpen(false);
          }}
          actions={<Button onClick={() => setInner(true)}>Nested</Button>}
        >
          <input aria-label="Search" />
          <input aria-label="Hidden" disabled />
        </Modal>
      )}
      {inner && (
        <Modal title="Sure?" onClose={() => setInner(false)}>
          <button>Yes</button>
        </Modal>
      )}
    </>
  );
}

function openHarness(onClose?: () => void) {
  render(<Harness onClose={onClose} />);
  const opener = screen.getByText('Open');
  opener.focus();
  fireEvent.click(opener);
  return opener;
}

describe('Modal', () => {
  it('takes the focus, keeps Tab inside both ways and gives the focus back on Escape', () => {
    const onClose = vi.fn();
    const opener = openHarness(onClose);
    const dialog = screen.getByRole('dialog', { name: 'Plugins' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.activeElement).toBe(screen.getByLabelText('Search'));

    // Tab order inside: Close, Search, Nested (the disabled field is skipped).
    screen.getByText('Nested').focus();
    key('Tab');
    expect(focused()).toBe('Close');
    key('Tab', true);
    expect(focused()).toBe('Nested');

    // Focus pushed outside by a click or a script comes back in.
    act(() => screen.getByText('Before').focus());
    expect(dialog.contains(document.activeElement)).toBe(true);

    key('Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('a modal over a modal answers the keys first and hands the focus back to the one below', () => {
    openHarness();
    const nested = screen.getByText('Nested');
    nested.focus();
    fireEvent.click(nested);
    expect(screen.getAllByRole('dialog')).toHaveLength(2);
    expect(focused()).toBe('Yes');
    // Tab stays in the top one.
    key('Tab');
    expect(focused()).toBe('Close');
    expect(screen.getByRole('dialog', { name: 'Sure?' }).contains(document.activeElement)).toBe(true);

    key('Escape');
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
    expect(document.activeElement).toBe(nested);
    key('Escape');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a click outside closes it; while not dismissable neither Escape nor the backdrop do', () => {
    const onClose = vi.fn();
    const { rerender } = render(<Modal title="Busy" onClose={onClose} dismissable={false} />);
    const backdrop = document.querySelector('.kit-modal-backdrop')!;
    key('Escape');
    fireEvent.mouseDown(backdrop);
    expect(onClose).not.toHaveBeenCalled();
    // With nothing to focus inside, the dialog itself holds the focus.
    expect(document.activeElement).toBe(screen.getByRole('dialog'));
    rerender(<Modal title="Busy" onClose={onClose} />);
    fireEvent.mouseDown(screen.getByRole('dialog'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(backdrop);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

function Asker({ onAnswer }: { onAnswer(yes: boolean): void }) {
  const { askToConfirm, dialog } = useConfirm();
  return (
    <>
      <button onClick={() => void askToConfirm({ title: 'Remove OPENAI from this computer?', confirmLabel: 'Remove', tone: 'danger' }).then(onAnswer)}>Remove</button>
      {dialog}
    </>
  );
}

describe('useConfirm', () => {
  it.each([
    ['the confirm button', () => fireEvent.click(screen.getAllByRole('button', { name: 'Remove' })[1]), true],
    ['Cancel', () => fireEvent.click(screen.getByRole('button', { name: 'Cancel' })), false],
    ['Escape', () => key('Escape'), false],
  ])('answers through %s, starting on Cancel and closing after', async (_, act_, answer) => {
    const onAnswer = vi.fn();
    render(<Asker onAnswer={onAnswer} />);
    const opener = screen.getByRole('button', { name: 'Remove' });
    opener.focus();
    fireEvent.click(opener);
    expect(screen.getByRole('dialog', { name: 'Remove OPENAI from this computer?' })).toBeTruthy();
    expect(focused()).toBe('Cancel');
    act_();
    await vi.waitFor(() => expect(onAnswer).toHaveBeenCalledWith(answer));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('a question left open when its owner goes away answers false', async () => {
    const onAnswer = vi.fn();
    const { unmount } = render(<Asker onAnswer={onAnswer} />);
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    unmount();
    await vi.waitFor(() => expect(onAnswer).toHaveBeenCalledWith(false));
  });
});
