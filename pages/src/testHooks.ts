// Test builds hand some of the page's calls to the end-to-end harness that
// drives the real window; other builds never load this file.
import { brokenPart, setBrokenPart } from './kit/faults';

// The chain and check-in code isn't part of the first screen, so their hooks
// come when the harness asks for them (`__vantleHooks.load(name)`): a test
// build then loads at start what a member's program loads.
const loaders: Record<string, () => Promise<object>> = {
  __vantleChain: () =>
    import('./chain').then(({ hubProvider, chainClient, signAndSubmit, saveWords, makeWords, storedPublicKey, accountAddress }) => ({
      hubProvider,
      chainClient,
      signAndSubmit,
      saveWords,
      makeWords,
      storedPublicKey,
      accountAddress,
    })),
  __vantleCheckIns: () =>
    Promise.all([import('./checkin/checkins'), import('./checkin/store')]).then(([{ turnOnCheckIns, turnOffCheckIns, checkIn, checkInText }, { liveGrant }]) => ({
      turnOnCheckIns,
      turnOffCheckIns,
      checkIn,
      liveGrant,
      checkInText,
    })),
};

export function installTestHooks(): void {
  const loading = new Map<string, Promise<void>>();
  const load = (name: string) => {
    const loader = loaders[name];
    if (loader && !loading.has(name)) loading.set(name, loader().then((hook) => void Object.assign(window, { [name]: hook })));
    return loading.get(name);
  };
  Object.assign(window, { __vantleFault: { set: setBrokenPart, get: brokenPart }, __vantleHooks: { load } });
}
