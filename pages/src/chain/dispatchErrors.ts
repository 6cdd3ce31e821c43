// What the chain's refusals mean, in the member's words.
import { toJson } from './jsonText';

const TEXTS: [string[], string][] = [
  [['ProvidedMinimumNotSufficientForSwap'], 'The price moved more than 1% before the block. Nothing was swapped. Ask for a new quote.'],
  [['InsufficientLiquidity', 'AmountOutTooHigh'], 'The pool does not hold enough for this swap.'],
  [['BalanceLow', 'FundsUnavailable', 'InsufficientBalance'], 'This account does not hold enough for this and its fee.'],
  [['NotExpendable'], 'That would spend the minimum this account must keep open. Try a little less.'],
  [['ExistentialDeposit', 'BelowMinimum'], 'That is less than the smallest amount an empty account can receive here. Send a little more.'],
  [['CannotCreate'], "That account holds none of the network's own token, so it can't receive this asset yet. Send it a little of that first."],
  [['BadOrigin', 'NoPermission'], "This account isn't allowed to make that call."],
  [['CallFiltered'], "This chain doesn't let ordinary accounts make that call."],
];

interface Variant {
  type?: unknown;
  value?: unknown;
}

/** The names along a nested error: ["Module", "Balances", "InsufficientBalance"], ["Token", "FundsUnavailable"], ["BadOrigin"]. */
function errorPath(error: unknown): string[] {
  const path: string[] = [];
  let at = error as Variant | undefined;
  while (at && typeof at === 'object' && typeof at.type === 'string' && path.length < 4) {
    path.push(at.type);
    at = at.value as Variant | undefined;
  }
  return path;
}

export function dispatchErrorText(error: unknown): string {
  const path = errorPath(error);
  const name = path[path.length - 1];
  const known = name && TEXTS.find(([names]) => names.includes(name));
  if (known) return known[1];
  if (path[0] === 'Module' && path.length >= 3) return `The chain refused it (${path[1]}.${path[2]}).`;
  return toJson(error) ?? String(error);
}
