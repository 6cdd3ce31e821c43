import { describe, expect, it } from 'vitest';
import { DEFAULT_INSTALLED, getModule } from '../../src/plugin-api';
import { visibleModules } from './useSetup';

describe('the modules the set-up list and the agent see', () => {
  const signedOut = { kind: 'signed-out', why: 'app-signed-out' } as const;
  it.each([
    ['every installed module the registry knows', ['chat', 'meet', 'nosuch'], signedOut, undefined, ['chat', 'meet']],
    ['not one the member has no access to', ['chat', 'meet', 'swap'], signedOut, { chat: 'none', meet: 'join' }, ['meet', 'swap']],
    ['the defaults when nothing is installed', [], signedOut, undefined, DEFAULT_INSTALLED.filter((id) => getModule(id))],
  ] as const)('%s', (_name, installed, desk, levels, expected) => {
    expect(visibleModules([...installed], desk, levels)).toEqual(expected);
  });
});
