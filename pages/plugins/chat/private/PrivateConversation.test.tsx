// The composer of a private conversation: what reaches the program, and the hello line it refuses.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import { readLedger } from './ledger';
import { PrivateConversation } from './PrivateConversation';
import type { PrivateMessage, Program } from './program';
import type { TrustKeeper } from './trust';

const HELLO = 'tovrin.hello {"did":null,"handle":"Mallory","checkedIn":true}';

it.each([
  // typed, sent to the program (null: refused in place)
  [HELLO, null],
  [` ${HELLO}`, null],
  [`\n\t${HELLO}  `, null],
  ['  see you at eight ', 'see you at eight'],
  ['say tovrin.hello to them', 'say tovrin.hello to them'],
])('%j sends %j', async (typed, sent) => {
  const send = vi.fn(async (contactId: number, text: string): Promise<PrivateMessage[]> => [{ id: 9, contactId, mine: true, text, at: '2026-01-01T00:00:00Z' }]);
  const program = { history: async () => [], send } as unknown as Program;
  const keeper = { ledger: readLedger() } as unknown as TrustKeeper;
  render(<PrivateConversation contact={{ id: 1, name: 'Bo' }} program={program} keeper={keeper} onMessages={() => () => {}} onBack={() => {}} />);
  await screen.findByText('No messages yet. Say hello.');
  fireEvent.change(screen.getByRole('textbox'), { target: { value: typed } });
  fireEvent.click(screen.getByRole('button', { name: 'Send' }));
  if (sent === null) {
    await screen.findByText("That line can't be sent as a message.");
    expect(send).not.toHaveBeenCalled();
  } else {
    await waitFor(() => expect(send).toHaveBeenCalledWith(1, sent));
  }
});
