// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { decides, roleHolders, whoDecides, withArticle } from './roles';

describe('words about roles', () => {
  it.each([
    ['the stewards', 'The stewards decide'],
    ['Ada and Grace', 'Ada and Grace decide'],
    ['Ada, Grace', 'Ada, Grace decide'],
    ['Ada', 'Ada decides'],
    ['the council', 'The council decides'],
    ['Bus', 'Bus decides'],
    ['', 'The approvers decide'],
    [undefined, 'The approvers decide'],
  ])('%s → %s', (approvers, text) => {
    expect(whoDecides(approvers)).toBe(text);
    expect(decides(approvers)).toBe(text.replace(/^The /, 'the '));
  });

  it('puts the right article before a role', () => {
    expect([withArticle('member'), withArticle('operator'), withArticle('steward')]).toEqual(['a member', 'an operator', 'a steward']);
  });

  it('counts a role’s holders from the same people the list names', () => {
    const steward = { id: 'steward', name: 'Steward', line: '', default: false, holders: 2 };
    expect(roleHolders(steward, null)).toEqual({ count: 2 });
    expect(roleHolders(steward, { roles: [], levels: {}, approver: false, people: [] })).toEqual({ count: 0, names: [] });
    expect(roleHolders(steward, { roles: [], levels: {}, approver: false, people: [{ userId: 'ada', roles: ['steward', 'member'] }, { userId: 'bo', roles: ['member'] }] })).toEqual({ count: 1, names: ['ada'] });
  });
});
