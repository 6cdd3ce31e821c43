// SS58 addresses. This file pulls in the chain bindings, so it is only ever
// loaded with import() (see tools.ts).
import { fromBufferToBase58, getSs58AddressInfo } from '@polkadot-api/substrate-bindings';
import { fromHex, toHex } from './hex';

/** The public key (64 hexadecimal digits) as an address with the given prefix. */
export function ss58Address(publicKeyHex: string, ss58: number): string {
  return fromBufferToBase58(ss58)(fromHex(publicKeyHex));
}

/** The 32-byte public key behind an address of any network, as lower-case hex; none when it isn't one. */
export function addressKey(text: string): string | null {
  const t = text.trim();
  if (!t) return null;
  if (/^0x[0-9a-fA-F]{64}$/.test(t)) return t.slice(2).toLowerCase();
  try {
    const info = getSs58AddressInfo(t);
    if (!info.isValid || info.publicKey.length !== 32) return null;
    return toHex(info.publicKey);
  } catch {
    return null;
  }
}

/** An address of any network re-written with this network's prefix; none when it isn't a 32-byte account. */
export function parseAddress(text: string, ss58: number): string | null {
  const t = text.trim();
  if (!t || t.startsWith('0x')) return null;
  const key = addressKey(t);
  return key ? ss58Address(key, ss58) : null;
}
