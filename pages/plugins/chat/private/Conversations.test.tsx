// The conversations' own failure: the program's words never lead.
import { render, screen } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import { Conversations, OPEN_FAILED_TITLE } from './Conversations';

const view = vi.hoisted(() => ({ current: { state: 'failed', error: '' } as { state: string; error: string } }));
vi.mock('./useProgram', () => ({ useProgram: () => ({ view: view.current, onMessages: () => {}, retryOpen: () => {} }) }));

it.each([
  ['timeout: /user', true],
  ["couldn't reach 127.0.0.1:47801 for private messages: OpenSSL/3.0.19: error:0A00010B:SSL routines::wrong version number", true],
  ['The messaging program refused this profile, so switch private chats off and on.', false],
])('a failed opening with %j leads with our words (details kept: %s)', (error, folded) => {
  view.current = { state: 'failed', error };
  render(<Conversations canConnect />);
  expect(screen.getByRole('heading', { name: OPEN_FAILED_TITLE })).toBeTruthy();
  expect(screen.getByRole('button', { name: 'Try again' })).toBeTruthy();
  const shown = screen.getByText(error);
  expect(!!shown.closest('details')).toBe(folded);
});
