// Which outside pages may be shown in a frame: only web pages over https.
// A test build also lets its loopback stand-ins in (the fake services run on
// 127.0.0.1 without certificates), and nothing else.
const LOOPBACK = new Set(['127.0.0.1', 'localhost', '[::1]']);

export function frameAddressAllowed(address: string, testBuild = import.meta.env.MODE === 'test'): boolean {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  if (url.username || url.password) return false;
  if (url.protocol === 'https:') return true;
  return testBuild && url.protocol === 'http:' && LOOPBACK.has(url.hostname);
}

/** The origin of an allowed address, else null. */
export function frameOrigin(address: string, testBuild?: boolean): string | null {
  return frameAddressAllowed(address, testBuild) ? new URL(address).origin : null;
}
