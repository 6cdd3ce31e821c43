// The one way anything gets signed: a module hands in a call, the app reads
// it back to the member, and only "Sign and send" releases the signature.
// Requests are served strictly one after the other.
import type { SignRequest, SigningStage } from './pending';

let queue: Promise<unknown> = Promise.resolve();

/** Runs the signing pipeline for one request, after every request given before it. */
export function signAndSubmit(request: SignRequest, onStage: (stage: SigningStage) => void = () => {}): Promise<SigningStage> {
  const run = queue.then(async () => {
    const { runPipeline } = await import('./pipeline');
    return runPipeline(request, onStage);
  });
  queue = run.catch(() => {});
  return run;
}
