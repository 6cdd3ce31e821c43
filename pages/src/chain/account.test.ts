import { describe, expect, it } from 'vitest';
import { ACCOUNT_KEY, accountAddress, loadSigningKey, NO_KEY, onAccountChange, readWords, removeAccount, saveWords, storedPublicKey, testWords, WRONG_KEY, makeWords } from './account';
import { keyFromWords } from './keys';
import { removePassword, savePassword } from '../identity/passwords';
import { userKeyStore } from '../identity/secrets';

// The well-known development words and the root key they make.
const dev = 'bottom drive obey lake curtain smoke basket hold race lonely fit walk';
const devKey = '46ebddef8cd9bb167dc30878d7113b7e168e6f0646beffd77d69d39bad76b47a';

describe('the wallet account', () => {
  it('makes the Substrate root key of the words', () => {
    expect(keyFromWords(dev).publicKeyHex).toBe(devKey);
  });

  it.each([
    ['twelve good words', dev, true],
    ['the same, untidy', `  Bottom DRIVE obey\tlake curtain smoke basket hold race lonely fit walk `, true],
    ['a wrong checksum', dev.replace('walk', 'wall'), false],
    ['eleven words', dev.split(' ').slice(0, 11).join(' '), false],
    ['a word not on the list', dev.replace('obey', 'obeyed'), false],
    ['nothing', '', false],
  ])('tests %s', async (_, words, valid) => {
    expect(await testWords(words)).toBe(valid);
  });

  it('makes twelve fresh valid words', async () => {
    const words = await makeWords();
    expect(words.split(' ')).toHaveLength(12);
    expect(await testWords(words)).toBe(true);
    expect(await makeWords()).not.toBe(words);
  });

  it("keeps the words through a password saved or removed under their secret's name", async () => {
    await saveWords(dev);
    await expect(savePassword('key.swap.words', 'overwritten')).rejects.toThrow("That name is kept for this app's own keys. Choose another name.");
    await removePassword('key.swap.words');
    expect(await readWords()).toBe(dev);
  });

  it('keeps the words as a secret and only the public key in local storage, and tells every screen', async () => {
    let told = 0;
    const stop = onAccountChange(() => told++);
    expect(await saveWords(`  ${dev.toUpperCase()} `)).toBe(devKey);
    expect(storedPublicKey()).toBe(devKey);
    expect(JSON.stringify({ ...window.localStorage })).not.toContain('bottom');
    expect(await readWords()).toBe(dev);
    expect(await accountAddress(42)).toBe('5DfhGyQdFobKM8NsWvEeAKk5EQQgYe9AydgJ7rMB6E1EqRzV');
    expect((await loadSigningKey()).publicKeyHex).toBe(devKey);

    await removeAccount();
    expect(storedPublicKey()).toBeNull();
    expect(await readWords()).toBeNull();
    expect(told).toBe(2);
    stop();
  });

  it('refuses to save words that make no key', async () => {
    await expect(saveWords(dev.replace('walk', 'wall'))).rejects.toThrow("Those words don't make a valid key yet.");
    expect(storedPublicKey()).toBeNull();
  });

  it('will not sign when the key is gone or is not the account', async () => {
    await saveWords(dev);
    await userKeyStore.delete('swap.words');
    await expect(loadSigningKey()).rejects.toThrow(NO_KEY);

    await userKeyStore.set('swap.words', await makeWords());
    await expect(loadSigningKey()).rejects.toThrow(WRONG_KEY);

    window.localStorage.setItem(ACCOUNT_KEY, 'not a key');
    expect(storedPublicKey()).toBeNull();
    await removeAccount();
  });
});
