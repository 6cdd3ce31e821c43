// Reads a decoded call back to the member in plain words, with a risk for
// each line. What this says is what the member consents to, so anything it
// can't open fully is never read as harmless.
import { toJson } from './jsonText';
import { formatUnits, shortAddress } from './units';

export type Risk = 'low' | 'check' | 'danger';

export interface ReadingLine {
  text: string;
  risk: Risk;
}

export interface CallReading {
  lines: ReadingLine[];
  risk: Risk;
  name: string;
  raw: string;
  callData: string;
}

/** A call as the chain client decodes it: pallet, then call, then its arguments. */
export interface DecodedCall {
  type: string;
  value: { type: string; value?: unknown };
}

export interface AssetInfo {
  symbol: string;
  decimals: number;
}

export interface ReadingContext {
  symbol: string;
  decimals: number;
  /** The asset's on-chain metadata; null when it has none; rejects when it can't be read. */
  assetInfo(id: bigint): Promise<AssetInfo | null>;
}

const RANK: Record<Risk, number> = { low: 0, check: 1, danger: 2 };
export const highestRisk = (risks: Risk[]): Risk => risks.reduce((a, b) => (RANK[b] > RANK[a] ? b : a), 'low' as Risk);

const DANGEROUS_PALLETS = new Set(['Proxy', 'Multisig', 'Sudo', 'System', 'Recovery', 'XcmPallet', 'PolkadotXcm']);
const DANGEROUS_CALLS = new Set([
  'Utility.dispatch_as',
  'Utility.as_derivative',
  'Utility.with_weight',
  'Balances.transfer_all',
  'Balances.force_transfer',
  'Assets.transfer_ownership',
  'Assets.set_team',
  'Assets.approve_transfer',
  'Assets.transfer_approved',
]);
const HARMLESS = new Set(['System.remark', 'System.remark_with_event']);

export function isDangerous(name: string): boolean {
  if (HARMLESS.has(name)) return false;
  return DANGEROUS_CALLS.has(name) || DANGEROUS_PALLETS.has(name.split('.')[0]);
}

const BATCHES = new Set(['batch', 'batch_all', 'force_batch']);
const MAX_BATCH_DEPTH = 3;

const big = (v: unknown): bigint => {
  if (typeof v === 'bigint') return v;
  if (typeof v === 'number' && Number.isInteger(v)) return BigInt(v);
  if (typeof v === 'string' && /^\d+$/.test(v)) return BigInt(v);
  throw new Error(`not an amount: ${toJson(v)}`);
};

function addressText(v: unknown): string {
  let text: string;
  if (typeof v === 'string') text = v;
  else if (v && typeof v === 'object' && 'value' in v && typeof (v as { value: unknown }).value === 'string')
    text = (v as { value: string }).value;
  else text = toJson(v);
  return shortAddress(text);
}

/** The amount in the chain's own token. */
export function nativeAmount(amount: unknown, ctx: ReadingContext): string {
  return `${formatUnits(big(amount), ctx.decimals, 6)} ${ctx.symbol}`;
}

export async function assetAmount(amount: unknown, id: unknown, ctx: ReadingContext): Promise<string> {
  const raw = big(amount);
  const assetId = big(id);
  let info: AssetInfo | null;
  try {
    info = await ctx.assetInfo(assetId);
  } catch {
    return `${raw} of asset ${assetId}`;
  }
  if (!info || !info.symbol) return `${raw} asset ${assetId}`;
  return `${formatUnits(raw, info.decimals, 6)} ${info.symbol}`;
}

interface Interior {
  type?: string;
  value?: unknown;
}

/** An amount of whatever a location names: the chain's token, an asset, or something the app shows as it is. */
export async function locationAmount(amount: unknown, location: unknown, ctx: ReadingContext): Promise<string> {
  const loc = (location ?? {}) as { parents?: unknown; interior?: Interior };
  if (Number(loc.parents) === 1 && loc.interior?.type === 'Here') return nativeAmount(amount, ctx);
  const junctions = Array.isArray(loc.interior?.value) ? (loc.interior!.value as Interior[]) : [loc.interior?.value as Interior];
  const index = junctions.find((j) => j && j.type === 'GeneralIndex');
  if (index) return assetAmount(amount, index.value, ctx);
  return `${big(amount)} of ${toJson(location)}`;
}

type Args = Record<string, unknown>;
type Known = (args: Args, ctx: ReadingContext) => Promise<string | ReadingLine> | string | ReadingLine;

const KNOWN: Record<string, Known> = {
  'Balances.transfer_keep_alive': (a, c) => `Send ${nativeAmount(a.value, c)} to ${addressText(a.dest)}`,
  'Balances.transfer_allow_death': (a, c) => `Send ${nativeAmount(a.value, c)} to ${addressText(a.dest)}`,
  'Balances.transfer_all': (a) => ({
    text: `Send everything this account holds to ${addressText(a.dest)}${a.keep_alive ? '' : ', and close the account'}`,
    risk: 'danger',
  }),
  'Assets.transfer': async (a, c) => `Send ${await assetAmount(a.amount, a.id, c)} to ${addressText(a.target)}`,
  'Assets.transfer_keep_alive': async (a, c) => `Send ${await assetAmount(a.amount, a.id, c)} to ${addressText(a.target)}`,
  'AssetConversion.swap_exact_tokens_for_tokens': async (a, c) => {
    const path = a.path as unknown[];
    return `Trade ${await locationAmount(a.amount_in, path[0], c)} through the pool for at least ${await locationAmount(a.amount_out_min, path[path.length - 1], c)}, paid to ${addressText(a.send_to)}`;
  },
  'AssetConversion.swap_tokens_for_exact_tokens': async (a, c) => {
    const path = a.path as unknown[];
    return `Trade at most ${await locationAmount(a.amount_in_max, path[0], c)} through the pool for ${await locationAmount(a.amount_out, path[path.length - 1], c)}, paid to ${addressText(a.send_to)}`;
  },
  'System.remark': (a) => remarkLine(a.remark),
  'System.remark_with_event': (a) => remarkLine(a.remark),
  'ConvictionVoting.vote': (a) => `Vote on referendum ${toJson(a.poll_index)}: ${toJson(a.vote)}`,
  'ConvictionVoting.remove_vote': (a) => ({ text: `Take back your vote on referendum ${toJson(a.index)}`, risk: 'low' }),
};

function remarkLine(remark: unknown): ReadingLine {
  const text = remark instanceof Uint8Array ? new TextDecoder().decode(remark) : String(remark ?? '');
  return { text: `Write a note on the chain: "${[...text].slice(0, 140).join('')}"`, risk: 'low' };
}

async function readLines(call: DecodedCall, ctx: ReadingContext, depth: number): Promise<ReadingLine[]> {
  const name = `${call.type}.${call.value.type}`;
  const args = (call.value.value ?? {}) as Args;
  const dangerous = isDangerous(name);

  if (call.type === 'Utility' && BATCHES.has(call.value.type) && depth < MAX_BATCH_DEPTH && Array.isArray(args.calls)) {
    const calls = args.calls as DecodedCall[];
    const head = `${calls.length} calls in one go${call.value.type === 'batch_all' ? ', all or none' : ''}:`;
    const inner = await Promise.all(calls.map((c) => readLines(c, ctx, depth + 1)));
    return [{ text: head, risk: 'low' }, ...inner.flat()];
  }

  const known = KNOWN[name];
  if (known) {
    const line = await known(args, ctx);
    const read = typeof line === 'string' ? { text: line, risk: (dangerous ? 'danger' : 'low') as Risk } : line;
    return [read];
  }

  if (dangerous)
    return [
      {
        text: `${name}: this can move everything the account holds, act on someone else's behalf, or change the chain itself. Read the details before you sign.`,
        risk: 'danger',
      },
    ];
  // Anything else, including a batch too deep to open and any call that wraps
  // another call (scheduled, conditional, on another's behalf), is at least
  // worth a second look: only calls read line by line above can be low.
  return [{ text: `${name}: the app can't put this one in plain words. Read the details before you sign.`, risk: 'check' }];
}

/** The plain-words reading of a call and its bytes. */
export async function readCall(call: DecodedCall, callData: string, ctx: ReadingContext): Promise<CallReading> {
  const lines = await readLines(call, ctx, 0);
  return {
    lines,
    risk: highestRisk(lines.map((l) => l.risk)),
    name: `${call.type}.${call.value.type}`,
    raw: toJson(call.value.value ?? null, 2) ?? 'null',
    callData,
  };
}
