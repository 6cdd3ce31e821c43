import { describe, expect, it } from 'vitest';
import { editionConfigs } from '../edition/editions';
import { defaultInstalledFor } from '../registry/registry';
import { INSTALLED_KEY, readInstalled, SEEN_KEY } from './installed';

const stored = (key: string) => JSON.parse(window.localStorage.getItem(key) ?? 'null');
const put = (key: string, value: unknown) =>
  window.localStorage.setItem(key, typeof value === 'string' ? value : JSON.stringify(value));

describe('installed plugins on first read', () => {
  it.each([
    ['vantle', ['agent', 'journal', 'chat', 'meet', 'pay']],
    ['tovrin', ['agent', 'magazine', 'meet', 'chat', 'pay', 'operations', 'inbox', 'files', 'invite']],
  ])('a first run of %s installs its defaults and marks them seen', (edition, expected) => {
    const defaults = defaultInstalledFor(editionConfigs[edition]);
    expect(readInstalled(defaults)).toEqual(expected);
    expect(stored(SEEN_KEY)).toEqual(expected);
  });

  const defaults = ['agent', 'journal', 'chat', 'meet', 'pay'];
  it.each([
    {
      what: 'a removed default stays removed',
      installed: ['agent', 'journal', 'chat', 'pay'],
      seen: defaults,
      defaults,
      expected: ['agent', 'journal', 'chat', 'pay'],
    },
    {
      what: 'a default added to the edition later arrives once',
      installed: ['agent', 'chat'],
      seen: ['agent', 'chat'],
      defaults: ['agent', 'chat', 'invite'],
      expected: ['agent', 'chat', 'invite'],
    },
    {
      what: 'a missing seen list counts as the defaults less agent and invite',
      installed: ['chat'],
      seen: undefined,
      defaults: ['agent', 'chat', 'meet', 'invite'],
      expected: ['chat', 'agent', 'invite'],
    },
    {
      what: 'an unreadable seen list counts as empty',
      installed: ['agent'],
      seen: '{not json',
      defaults: ['agent', 'chat', 'meet'],
      expected: ['agent', 'chat', 'meet'],
    },
    {
      what: 'agent comes back however it was removed',
      installed: ['chat'],
      seen: ['agent', 'chat'],
      defaults: ['agent', 'chat'],
      expected: ['chat', 'agent'],
    },
  ])('$what', ({ installed, seen, defaults, expected }) => {
    put(INSTALLED_KEY, installed);
    if (seen !== undefined) put(SEEN_KEY, seen);
    expect(readInstalled(defaults)).toEqual(expected);
    expect(stored(INSTALLED_KEY)).toEqual(expected);
    expect(stored(SEEN_KEY)).toEqual(expect.arrayContaining(defaults));
  });

  it('a new default is added once: removing it afterwards sticks', () => {
    put(INSTALLED_KEY, ['agent']);
    put(SEEN_KEY, ['agent']);
    expect(readInstalled(['agent', 'chat'])).toEqual(['agent', 'chat']);
    put(INSTALLED_KEY, ['agent']);
    expect(readInstalled(['agent', 'chat'])).toEqual(['agent']);
  });

  it('an unreadable installed list counts as a first run', () => {
    put(INSTALLED_KEY, '{"agent": true}');
    expect(readInstalled(defaults)).toEqual(defaults);
  });
});
