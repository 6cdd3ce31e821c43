// The sums behind a swap: what the pool should give, how far the trade moves
// its price, the least the member accepts, and what the button says.

export const POOL_FEE_PER_MILLE = 3n; // 0.3%
export const SLIPPAGE_BASIS = 9_900n; // keep 99% of the quote
export const IMPACT_WARN = 0.02;
export const IMPACT_DANGER = 0.1;

export interface SwapQuote {
  from: 'native' | 'qusd';
  amountIn: bigint;
  amountOut: bigint;
  minOut: bigint;
  impact: number;
  pool: { native: bigint; asset: bigint; price: number };
}

/** The quote from the pool's own answer and its reserves (in and out named by the paid side). */
export function makeQuote(from: 'native' | 'qusd', amountIn: bigint, amountOut: bigint, reserves: { native: bigint; asset: bigint }, decimals: { native: number; asset: number }): SwapQuote {
  const [reserveIn, reserveOut] = from === 'native' ? [reserves.native, reserves.asset] : [reserves.asset, reserves.native];
  const expected = reserveIn > 0n ? (amountIn * reserveOut * (1000n - POOL_FEE_PER_MILLE)) / (reserveIn * 1000n) : 0n;
  const ratio = expected > 0n ? Number((amountOut * 1_000_000_000n) / expected) / 1e9 : 1;
  const impact = expected > 0n ? Math.max(0, 1 - ratio) : 0;
  const whole = (v: bigint, d: number) => Number(v) / 10 ** d;
  const nativeWhole = whole(reserves.native, decimals.native);
  return {
    from,
    amountIn,
    amountOut,
    minOut: (amountOut * SLIPPAGE_BASIS) / 10_000n,
    impact,
    pool: { ...reserves, price: nativeWhole > 0 ? whole(reserves.asset, decimals.asset) / nativeWhole : 0 },
  };
}

export type ImpactLevel = 'small' | 'warn' | 'danger';

export function impactLevel(impact: number): ImpactLevel {
  return impact >= IMPACT_DANGER ? 'danger' : impact >= IMPACT_WARN ? 'warn' : 'small';
}

export function impactText(impact: number): string {
  const percent = impact * 100;
  return `${percent.toFixed(percent < 1 ? 2 : 1)}%`;
}

/** The fee moves to the asset when the native balance can't carry twice the fee (and the amount, paying native). */
export function feeGoesToAsset(fee: bigint | null, nativeBalance: bigint, amount: bigint, payingNative: boolean): boolean {
  return fee !== null && nativeBalance < fee * 2n + (payingNative ? amount : 0n);
}

/** The most the member can pay: the balance, less three fees when paying in the native token; none when nothing is left. */
export function maxAmount(balance: bigint, fee: bigint | null, payingNative: boolean): bigint | null {
  const left = balance - (payingNative ? (fee ?? 0n) * 3n : 0n);
  return left > 0n ? left : null;
}

export interface ButtonState {
  signable: boolean;
  amount: bigint | null;
  balance: bigint | null;
  quoting: boolean;
  quote: SwapQuote | null;
  ticked: boolean;
  inFlight: boolean;
  fromSymbol: string;
  toSymbol: string;
}

/** What the swap button says, and whether it can be pressed. */
export function swapButton(s: ButtonState): { text: string; enabled: boolean } {
  if (s.inFlight) return { text: 'Swapping', enabled: false };
  if (!s.signable) return { text: 'Real KSM swaps are not on yet: try test money', enabled: false };
  if (s.amount === null) return { text: 'Enter an amount', enabled: false };
  if (s.balance !== null && s.amount > s.balance) return { text: `Not enough ${s.fromSymbol}`, enabled: false };
  if (s.quoting) return { text: 'Getting a price', enabled: false };
  if (!s.quote) return { text: 'No price for that amount', enabled: false };
  if (s.quote.impact >= IMPACT_DANGER && !s.ticked) return { text: 'Tick the box above to swap', enabled: false };
  return { text: `Swap ${s.fromSymbol} for ${s.toSymbol}`, enabled: s.balance !== null };
}

/** A failed price question in the member's words, with the chain's own text kept for "Details". */
export function quoteFailure(error: unknown): { text: string; detail: string } {
  const detail = error instanceof Error ? error.message : String(error);
  // The runtime has no such entry: this network's pool can't be asked for a price at all.
  const text = /runtime ?call|not found/i.test(detail)
    ? "This network's pool can't be asked for a price here yet."
    : "Couldn't get a price from the pool just now. Try again in a moment.";
  return { text, detail };
}
