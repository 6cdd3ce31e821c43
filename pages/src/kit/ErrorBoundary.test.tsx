import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ErrorBoundary, boundaryText } from './ErrorBoundary';
import { setBrokenPart } from './faults';
import { Modal } from './Modal';

let badDate = true;
// Draws what an outside record holds; a bad one throws like Intl does on an invalid date.
function Fragile() {
  if (badDate) throw new RangeError('Invalid time value');
  return <p>Drawn fine</p>;
}

function Window() {
  const [count, setCount] = useState(0);
  return (
    <>
      <button onClick={() => setCount((c) => c + 1)}>Elsewhere {count}</button>
      <ErrorBoundary name="Profile" part="identity">
        <Fragile />
      </ErrorBoundary>
    </>
  );
}

afterEach(() => {
  badDate = true;
  act(() => setBrokenPart(null));
});

describe('a part that throws while drawing', () => {
  it('shows its sentence in place, the rest keeps working, and Try again draws it once mended', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<Window />);
    expect(screen.getByRole('alert').textContent).toContain(boundaryText('Profile'));
    expect(boundaryText('Profile')).toBe("Profile couldn't be shown because something went wrong while drawing it. The rest of the app still works.");
    fireEvent.click(screen.getByText('Elsewhere 0'));
    expect(screen.getByText('Elsewhere 1')).toBeTruthy();
    // Still broken: Try again shows the sentence again, never a blank.
    fireEvent.click(screen.getByText('Try again'));
    expect(screen.getByRole('alert')).toBeTruthy();
    badDate = false;
    fireEvent.click(screen.getByText('Try again'));
    expect(screen.getByText('Drawn fine')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a dialog whose content throws keeps its head and close mark', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const onClose = vi.fn();
    render(
      <Modal title="Collectives" onClose={onClose}>
        <Fragile />
      </Modal>,
    );
    const dialog = screen.getByRole('dialog');
    expect(dialog.textContent).toContain("The Collectives dialog couldn't be shown");
    fireEvent.click(screen.getByLabelText('Close'));
    expect(onClose).toHaveBeenCalled();
  });

  it('the test build can break a named part and mend it', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    badDate = false;
    render(
      <>
        <ErrorBoundary name="Settings" part="settings">
          <p>Settings body</p>
        </ErrorBoundary>
        <ErrorBoundary name="Notes" part="notes">
          <p>Notes body</p>
        </ErrorBoundary>
      </>,
    );
    act(() => setBrokenPart('settings'));
    expect(screen.queryByText('Settings body')).toBeNull();
    expect(screen.getByRole('alert').textContent).toContain("Settings couldn't be shown");
    expect(screen.getByText('Notes body')).toBeTruthy();
    act(() => setBrokenPart(null));
    fireEvent.click(screen.getByText('Try again'));
    expect(screen.getByText('Settings body')).toBeTruthy();
  });
});
