// The check-in key: an Ed25519 pair made on this computer for each approval,
// kept as an app secret. It signs check-ins and venue anchors, nothing else.
import { base64Url, base64UrlDecode } from '../identity/base64url';
import { appSecretStore } from '../identity/secrets';

export const KEY_SECRET = 'participation.key';
const ED25519 = { name: 'Ed25519' } as const;

interface StoredKey {
  pkcs8: string;
  pub: string;
}

/** Tries at making a pair before the failure counts. */
export const KEY_ATTEMPTS = 5;

/**
 * A new Ed25519 pair. The web engine's key maker fails now and then with an
 * OperationError (about one key in two hundred in WebKitGTK), so turning
 * check-ins on failed at random: another attempt makes a key just as good.
 */
async function newPair(): Promise<CryptoKeyPair> {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return (await crypto.subtle.generateKey(ED25519, true, ['sign', 'verify'])) as CryptoKeyPair;
    } catch (e) {
      if (attempt >= KEY_ATTEMPTS || (e as { name?: unknown } | null)?.name !== 'OperationError') throw e;
    }
  }
}

/** Makes a new pair, stores it, and answers the raw public key (base64url). */
export async function makeCheckInKey(): Promise<string> {
  const pair = await newPair();
  const pkcs8 = base64Url(await crypto.subtle.exportKey('pkcs8', pair.privateKey));
  const pub = base64Url(await crypto.subtle.exportKey('raw', pair.publicKey));
  await appSecretStore.set(KEY_SECRET, JSON.stringify({ pkcs8, pub } satisfies StoredKey));
  return pub;
}

async function storedKey(): Promise<StoredKey | null> {
  const text = await appSecretStore.get(KEY_SECRET);
  if (!text) return null;
  try {
    const key: unknown = JSON.parse(text);
    const { pkcs8, pub } = (key ?? {}) as Partial<StoredKey>;
    return typeof pkcs8 === 'string' && typeof pub === 'string' ? { pkcs8, pub } : null;
  } catch {
    return null;
  }
}

/** Signs the UTF-8 text with the stored key: the signature base64url, or null when no key is kept. */
export async function signWithCheckInKey(text: string): Promise<string | null> {
  const key = await storedKey();
  if (!key) return null;
  let secret: CryptoKey;
  try {
    secret = await crypto.subtle.importKey('pkcs8', base64UrlDecode(key.pkcs8), ED25519, false, ['sign']);
  } catch {
    // A damaged key is as good as a lost one: a new approval makes another.
    return null;
  }
  return base64Url(await crypto.subtle.sign(ED25519, secret, new TextEncoder().encode(text)));
}

export async function forgetCheckInKey(): Promise<void> {
  await appSecretStore.delete(KEY_SECRET);
}
