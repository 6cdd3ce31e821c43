// A name a peer chose in their hello can't turn the text beside it around, nor run on.
import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { ContactName } from './ContactList';
import { NAME_LIMIT, shownName, type TrustLedger } from './ledger';

const RLO = '\u202E';
const ledgerWith = (handle: string): TrustLedger => ({ invites: [], joinedConns: [], joined: {}, peers: { 7: { handle, did: null } } });

describe('a peer\'s name', () => {
  it.each([
    ['an override', `${RLO}evil`, 'evil'],
    ['every kind of direction control', '\u202Aa\u202Bb\u202Cc\u202Dd\u2066e\u2067f\u2068g\u2069h\u200Ei\u200Fj\u061Ck', 'abcdefghijk'],
    ['a name on several lines', '  bo\n\tsmith ', 'bo smith'],
    ['nothing but controls', `${RLO}\u2066`, 'someone'],
    ['right-to-left letters, which stay', 'نور', 'نور'],
    ['a long name, cut on a whole character', '😀'.repeat(NAME_LIMIT + 5), `${'😀'.repeat(NAME_LIMIT - 1)}…`],
    ['a name just at the limit', 'x'.repeat(NAME_LIMIT), 'x'.repeat(NAME_LIMIT)],
  ])('is shown without harm: %s', (_, raw, shown) => {
    expect(shownName(raw)).toBe(shown);
  });

  it('is drawn isolated, with "(unconfirmed)" outside it', () => {
    const { container } = render(<ContactName ledger={ledgerWith(`${RLO}${'m'.repeat(500)}`)} contact={{ id: 7, name: 'prog' }} />);
    const isolated = container.querySelector('bdi')!;
    expect(isolated.textContent).toBe(`${'m'.repeat(NAME_LIMIT - 1)}…`);
    expect(isolated.contains(container.querySelector('.chat-faint'))).toBe(false);
    expect(container.textContent).toBe(`${isolated.textContent} (unconfirmed)`);
  });
});
