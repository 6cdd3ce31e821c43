import { afterEach, describe, expect, it, vi } from 'vitest';

type Call = [string, Record<string, unknown>];

/** A stand-in for the shell's bridge: answers secret commands from a map. */
function fakeBridge(fail?: string) {
  const store = new Map<string, string>();
  const calls: Call[] = [];
  window.__VANTLE_IPC__ = {
    invoke: async (cmd: string, args: unknown) => {
      const a = args as Record<string, string>;
      calls.push([cmd, a]);
      if (fail) throw fail;
      if (cmd === 'secret_set') store.set(a.name, a.value);
      if (cmd === 'secret_delete') store.delete(a.name);
      return cmd === 'secret_get' ? (store.get(a.name) ?? null) : null;
    },
    listen() {},
    unlisten() {},
  };
  return { store, calls };
}

async function load() {
  vi.resetModules();
  return { ...(await import('./passwords')), ...(await import('./secrets')) };
}

afterEach(() => {
  delete window.__VANTLE_IPC__;
});

describe('passwords for other services', () => {
  it.each([
    ['1password', 'Use letters, numbers, dots, dashes or underscores, starting with a letter.'],
    [`a${'b'.repeat(64)}`, 'Use letters, numbers, dots, dashes or underscores, starting with a letter.'],
    ['has space', 'Use letters, numbers, dots, dashes or underscores, starting with a letter.'],
    ['', 'Use letters, numbers, dots, dashes or underscores, starting with a letter.'],
  ])('refuses the name %j', async (name, message) => {
    const { calls } = fakeBridge();
    const { savePassword } = await load();
    await expect(savePassword(name, 'v')).rejects.toThrow(message);
    expect(calls).toEqual([]);
  });

  it('saves a 64-character name of every allowed kind and lists it sorted, without its value', async () => {
    const { store } = fakeBridge();
    const { savePassword, savedPasswords } = await load();
    const name = `K${'a1._-'.repeat(12)}xyz`;
    expect(name).toHaveLength(64);
    const changes = vi.fn();
    window.addEventListener('vantle:secrets', changes);
    await savePassword(name, 'sk-1', '  for the agent  ');
    await savePassword('ANTHROPIC_API_KEY', 'sk-2');
    window.removeEventListener('vantle:secrets', changes);

    expect(store.get(name)).toBe('sk-1');
    expect(savedPasswords().map((s) => [s.name, s.note])).toEqual([
      ['ANTHROPIC_API_KEY', undefined],
      [name, 'for the agent'],
    ]);
    expect(window.localStorage.getItem('vantle.secrets.v1')).not.toContain('sk-');
    expect(changes).toHaveBeenCalledTimes(2);
  });

  it.each([
    'key.swap.words', 'key.identity.session', 'key.matrix.token', 'key.anything', 'app.0.7.6.participation.key', 'app.dev.ops.vantle', 'exchange.app-password',
  ])('refuses the name %j the program keeps for itself', async (name) => {
    const { calls } = fakeBridge();
    const { savePassword, removePassword, savedPasswords } = await load();
    await expect(savePassword(name, 'not the words')).rejects.toThrow("That name is kept for this app's own keys. Choose another name.");
    // A list entry left from before such names were refused goes; the secret behind it stays.
    window.localStorage.setItem('vantle.secrets.v1', JSON.stringify([{ name, savedAt: '2026-01-01T00:00:00Z' }]));
    expect(savedPasswords()).toHaveLength(1);
    await removePassword(name);
    expect(savedPasswords()).toEqual([]);
    expect(calls).toEqual([]);
  });

  it('refuses an empty value', async () => {
    fakeBridge();
    const { savePassword } = await load();
    await expect(savePassword('TOKEN', '')).rejects.toThrow('There is no value to save.');
  });

  it("passes on the back end's refusal and lists nothing", async () => {
    fakeBridge('the secret store is locked');
    const { savePassword, savedPasswords } = await load();
    await expect(savePassword('TOKEN', 'v')).rejects.toThrow('the secret store is locked');
    expect(savedPasswords()).toEqual([]);
  });

  it('removes the secret and its name', async () => {
    const { store, calls } = fakeBridge();
    const { savePassword, removePassword, savedPasswords } = await load();
    await savePassword('TOKEN', 'v');
    await removePassword('TOKEN');
    expect(store.size).toBe(0);
    expect(calls.map((c) => c[0])).toEqual(['secret_set', 'secret_delete']);
    expect(savedPasswords()).toEqual([]);
  });

  it("prefixes every secret name with a second collective's prefix", async () => {
    window.localStorage.setItem('vantle.collective.v1', '"tovrin"');
    window.localStorage.setItem('vantle.collectives.v1', '["tovrin"]');
    const { calls } = fakeBridge();
    const { savePassword, readSecret, deleteSecret } = await load();
    await savePassword('TOKEN', 'v');
    await readSecret('key.swap.words');
    await deleteSecret('app.0.7.6.participation.key');
    expect(calls.map((c) => c[1].name)).toEqual([
      'collective@tovrin.TOKEN',
      'collective@tovrin.key.swap.words',
      'collective@tovrin.app.0.7.6.participation.key',
    ]);
  });

  it('keeps secrets in memory outside the desktop shell', async () => {
    const { saveSecret, readSecret } = await load();
    await saveSecret('TOKEN', 'v');
    expect(await readSecret('TOKEN')).toBe('v');
    expect(window.localStorage.length).toBe(0);
  });
});
