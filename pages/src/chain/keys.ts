// BIP-39 words and the sr25519 key they make. Loaded with import() only.
import { generateMnemonic, mnemonicToEntropy, validateMnemonic } from '@scure/bip39';
import { wordlist } from '@scure/bip39/wordlists/english.js';
import { entropyToMiniSecret } from '@polkadot-labs/hdkd-helpers';
import { getPublicKey, secretFromSeed, sign } from '@scure/sr25519';
import { toHex } from './hex';

/** Trimmed, lower-case, single blanks: the words as they are kept and checked. */
export const normaliseWords = (words: string) => words.trim().toLowerCase().split(/\s+/).filter(Boolean).join(' ');

/** Twelve new English words from 128 random bits. */
export const newWords = () => generateMnemonic(wordlist, 128);

/** 12 to 24 English words, a multiple of three, with a valid checksum. */
export function wordsAreValid(words: string): boolean {
  const w = normaliseWords(words);
  const n = w ? w.split(' ').length : 0;
  return n >= 12 && n <= 24 && n % 3 === 0 && validateMnemonic(w, wordlist);
}

export interface KeyPair {
  publicKey: Uint8Array;
  publicKeyHex: string;
  sign(message: Uint8Array): Uint8Array;
}

/** The root sr25519 key of the words (the Substrate mini secret, no derivation path). */
export function keyFromWords(words: string): KeyPair {
  const entropy = mnemonicToEntropy(normaliseWords(words), wordlist);
  const secret = secretFromSeed(entropyToMiniSecret(entropy));
  const publicKey = getPublicKey(secret);
  return { publicKey, publicKeyHex: toHex(publicKey), sign: (message) => sign(secret, message) };
}
