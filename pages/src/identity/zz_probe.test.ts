import { it, expect } from 'vitest';
it('probe', async () => {
  const k = await crypto.subtle.generateKey({ name: 'Ed25519' }, true, ['sign', 'verify']) as CryptoKeyPair;
  const p = await crypto.subtle.exportKey('pkcs8', k.privateKey);
  const imp = await crypto.subtle.importKey('pkcs8', p, { name: 'Ed25519' }, false, ['sign']);
  const s = await crypto.subtle.sign({ name: 'Ed25519' }, imp, new TextEncoder().encode('x'));
  console.log(p.byteLength, s.byteLength, typeof TextEncoder, new TextEncoder().encode('x') instanceof Uint8Array);
  expect(s.byteLength).toBe(64);
});
