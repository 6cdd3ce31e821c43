// The signature waiting for the member's answer, shared by the signing
// dialog and the pipeline.
import type { Transaction } from 'polkadot-api';
import type { CallReading } from './readCall';
import type { Location } from './networks';

export interface SignRequest {
  plugin: string;
  chain: string;
  tx: Transaction;
  why?: string;
  feeAsset?: Location;
}

export interface FinalEvent {
  type: string;
  value: { type: string; value?: unknown };
}

export type SigningStage =
  | { stage: 'waiting' }
  | { stage: 'declined' }
  | { stage: 'signing' }
  | { stage: 'sent' }
  | { stage: 'in-block'; block: string }
  | { stage: 'final'; block: string; number: number; index: number; events: FinalEvent[] }
  | { stage: 'failed'; reason: string; block?: string };

export interface PendingSignature {
  id: number;
  request: SignRequest;
  plugin: string;
  title: string;
  from: string;
  reading: CallReading | null;
  fee: string | null;
  problem: string | null;
}

/** What the pipeline needs to know of a module: its title and the chains it signs on. */
export interface SigningModule {
  title: string;
  signs?: string[];
}

let findModule: (id: string) => SigningModule | undefined = () => undefined;

/** The page shell says how modules are found (the signing dialog does it when mounted). */
export function setModuleLookup(lookup: (id: string) => SigningModule | undefined): void {
  findModule = lookup;
}

export const moduleNamed = (id: string) => findModule(id);

// The one pending signature and who is watching it.
let pending: PendingSignature | null = null;
let answer: ((yes: boolean) => void) | null = null;
const watchers = new Set<() => void>();

export function pendingSignature(): PendingSignature | null {
  return pending;
}

export function onPendingChange(watcher: () => void): () => void {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}

const told = () => watchers.forEach((w) => w());

/** Shows a new pending signature and answers when the member says yes or no. */
export function showPending(shown: PendingSignature): Promise<boolean> {
  pending = shown;
  told();
  return new Promise((resolve) => {
    answer = (yes) => {
      answer = null;
      pending = null;
      told();
      resolve(yes);
    };
  });
}

/** Changes the shown signature, unless a newer one has taken its place. */
export function updatePending(id: number, change: Partial<Pick<PendingSignature, 'reading' | 'fee' | 'problem'>>): void {
  if (!pending || pending.id !== id) return;
  pending = { ...pending, ...change };
  told();
}

/** The member's answer to the shown signature. */
export function answerPending(id: number, yes: boolean): void {
  if (pending?.id === id) answer?.(yes);
}
