// The wallet account of this computer: twelve words kept in the desktop's
// secret store, the public key they make in local storage. The word and key
// libraries load only when an account is made, restored or used.
import { userKeyStore } from '../identity/secrets';
import { createListeners } from '../kit/listeners';

export const WORDS_SECRET = 'swap.words';
export const ACCOUNT_KEY = 'vantle.swap.account.v1';

const keys = () => import('./keys');
const tools = () => import('./address');

const listeners = createListeners();

/** Calls `listener` whenever the account is saved or removed; answers the unsubscribe. */
export const onAccountChange = listeners.subscribe;

const changed = listeners.notify;

export async function makeWords(): Promise<string> {
  return (await keys()).newWords();
}

export async function testWords(words: string): Promise<boolean> {
  return (await keys()).wordsAreValid(words);
}

/** Keeps the words in the secret store and the public key beside them; answers the key. */
export async function saveWords(words: string): Promise<string> {
  const k = await keys();
  if (!k.wordsAreValid(words)) throw new Error("Those words don't make a valid key yet.");
  const normal = k.normaliseWords(words);
  const { publicKeyHex } = k.keyFromWords(normal);
  await userKeyStore.set(WORDS_SECRET, normal);
  window.localStorage.setItem(ACCOUNT_KEY, publicKeyHex);
  changed();
  return publicKeyHex;
}

/** The stored public key (64 lower-case hex digits), or null. */
export function storedPublicKey(): string | null {
  const value = window.localStorage.getItem(ACCOUNT_KEY);
  return value && /^[0-9a-f]{64}$/.test(value) ? value : null;
}

export async function readWords(): Promise<string | null> {
  return userKeyStore.get(WORDS_SECRET);
}

export async function removeAccount(): Promise<void> {
  await userKeyStore.delete(WORDS_SECRET);
  window.localStorage.removeItem(ACCOUNT_KEY);
  changed();
}

/** The account's address on a network with that SS58 prefix, or null without an account. */
export async function accountAddress(ss58: number): Promise<string | null> {
  const key = storedPublicKey();
  return key ? (await tools()).ss58Address(key, ss58) : null;
}

export const NO_KEY = "This computer no longer holds the account's key. Restore it from your words.";
export const WRONG_KEY = "The key on this computer is not this account's. Restore it from your words.";

/** The signing key, checked against the stored public key; rejects with the member's text. */
export async function loadSigningKey() {
  const words = await readWords();
  if (!words) throw new Error(NO_KEY);
  const k = await keys();
  const pair = k.wordsAreValid(words) ? k.keyFromWords(words) : null;
  if (!pair || pair.publicKeyHex !== storedPublicKey()) throw new Error(WRONG_KEY);
  return pair;
}
