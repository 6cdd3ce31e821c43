import { afterEach, describe, expect, it, vi } from 'vitest';
import { readInstalled } from '../shell/installed';
import { deriveCollectives } from './collectives';
import { editionConfigs } from './editions';
import { collectivePrefix, readCollectiveItemWith, scopedKey, scopeStorageToCollective, SHARED_KEYS } from './storage';

let undo = () => {};
afterEach(() => undo());

const chooseTovrin = () => {
  window.localStorage.setItem('vantle.collective.v1', JSON.stringify('tovrin'));
  window.localStorage.setItem('vantle.collectives.v1', JSON.stringify(['tovrin']));
};

describe('collective storage scoping', () => {
  it('a second collective reads and writes its own keys, the five shared keys stay shared', () => {
    chooseTovrin();
    const { activeEdition, buildEdition } = deriveCollectives(editionConfigs);
    expect(activeEdition.id).toBe('tovrin');
    const prefix = collectivePrefix(activeEdition.id, buildEdition.id);
    expect(prefix).toBe('@tovrin.');

    window.localStorage.setItem('vantle@tovrin.installed.v2', JSON.stringify(['agent', 'chat']));
    window.localStorage.setItem('vantle.installed.v2', JSON.stringify(['agent', 'journal']));
    undo = scopeStorageToCollective(prefix);

    expect(readInstalled(['agent'])).toEqual(['agent', 'chat']);
    window.localStorage.setItem('vantle.skin.v1', '{}');
    window.localStorage.removeItem('vantle.installed.v2');
    for (const key of SHARED_KEYS) window.localStorage.setItem(key, `"shared ${key}"`);
    window.sessionStorage.setItem('vantle.draft.v1', 'kept');
    window.localStorage.setItem('other.key', 'x');
    undo();

    const raw = window.localStorage;
    expect(raw.getItem('vantle@tovrin.skin.v1')).toBe('{}');
    expect(raw.getItem('vantle.skin.v1')).toBeNull();
    expect(raw.getItem('vantle@tovrin.installed.v2')).toBeNull();
    expect(raw.getItem('vantle.installed.v2')).toBe('["agent","journal"]');
    for (const key of SHARED_KEYS) expect(raw.getItem(key)).toBe(`"shared ${key}"`);
    expect(window.sessionStorage.getItem('vantle.draft.v1')).toBe('kept');
    expect(raw.getItem('other.key')).toBe('x');
  });

  it('reads another collective past the redirection of this page', () => {
    window.localStorage.setItem('vantle.identity.v1', 'own');
    window.localStorage.setItem('vantle@tovrin.identity.v1', 'theirs');
    undo = scopeStorageToCollective('@tovrin.');
    expect(window.localStorage.getItem('vantle.identity.v1')).toBe('theirs');
    expect(readCollectiveItemWith('', 'vantle.identity.v1')).toBe('own');
    expect(readCollectiveItemWith('@tovrin.', 'vantle.identity.v1')).toBe('theirs');
  });

  it.each([
    { what: 'no choice', choice: undefined, joined: ['tovrin'], active: 'vantle' },
    { what: 'a choice not joined', choice: 'tovrin', joined: [], active: 'vantle' },
    { what: 'a collective with no entry', choice: 'brimfold', joined: ['brimfold'], active: 'vantle' },
    { what: 'unreadable lists', choice: '{', joined: '{', active: 'vantle' },
  ])('falls back to the build collective with $what', ({ choice, joined, active }) => {
    if (choice !== undefined) window.localStorage.setItem('vantle.collective.v1', choice === '{' ? choice : JSON.stringify(choice));
    window.localStorage.setItem('vantle.collectives.v1', typeof joined === 'string' ? joined : JSON.stringify(joined));
    expect(deriveCollectives(editionConfigs).activeEdition.id).toBe(active);
  });

  it('leaves the own collective unprefixed and scopes only vantle keys', () => {
    expect(collectivePrefix('vantle', 'vantle')).toBe('');
    expect(scopedKey('vantle.x.v1', '')).toBe('vantle.x.v1');
    expect(scopedKey('vantlex.v1', '@t.')).toBe('vantlex.v1');
    expect(scopedKey('vantle.rail.order.v1', '@t.')).toBe('vantle@t.rail.order.v1');
  });
});

describe('switching collective', () => {
  it('leaving the chosen collective reloads under the build one', async () => {
    chooseTovrin();
    const reload = vi.fn();
    vi.stubGlobal('location', { ...window.location, reload });
    const { leaveCollective } = await import('./collectives');
    leaveCollective('tovrin');
    expect(JSON.parse(window.localStorage.getItem('vantle.collective.v1')!)).toBe('vantle');
    expect(JSON.parse(window.localStorage.getItem('vantle.collectives.v1')!)).toEqual([]);
    expect(reload).toHaveBeenCalledOnce();
    vi.unstubAllGlobals();
  });
});
