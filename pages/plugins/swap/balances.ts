// The account's balances at a block, read from the chain's own storage.
import type { ChainClient, WalletNetwork } from '../../src/plugin-api';

export interface AccountBalances {
  /** What can be spent of the network's own token: free less what is held back. */
  native: bigint;
  /** Per asset id. */
  assets: Map<number, bigint>;
  existentialDeposit: bigint;
}

interface AccountData {
  free?: bigint;
  frozen?: bigint;
  misc_frozen?: bigint;
  fee_frozen?: bigint;
}

const max = (a: bigint, b: bigint) => (a > b ? a : b);

/** Free less the larger of the frozen amount and the existential deposit, never below zero. */
export function spendable(data: AccountData | undefined, existentialDeposit: bigint): bigint {
  const free = data?.free ?? 0n;
  // Older runtimes keep two frozen figures in place of one.
  const frozen = data?.frozen ?? max(data?.misc_frozen ?? 0n, data?.fee_frozen ?? 0n);
  return max(free - max(frozen, existentialDeposit), 0n);
}

export async function readBalances(chain: ChainClient, network: WalletNetwork, address: string, at: string): Promise<AccountBalances> {
  const { api } = chain;
  const [account, ed] = await Promise.all([
    api.query.System.Account.getValue(address, { at }) as Promise<{ data?: AccountData } | undefined>,
    api.constants.Balances.ExistentialDeposit() as Promise<bigint>,
  ]);
  const ids = [...new Set([network.qusd.assetId, ...network.assets.map((a) => a.assetId)])];
  const assets = new Map<number, bigint>();
  await Promise.all(
    ids.map(async (id) => {
      const entry = (await api.query.Assets.Account.getValue(id, address, { at })) as { balance?: bigint } | undefined;
      assets.set(id, entry?.balance ?? 0n);
    }),
  );
  return { native: spendable(account?.data, ed), assets, existentialDeposit: ed };
}

/** Whether an account is open: it has providers. */
export async function accountIsOpen(chain: ChainClient, address: string): Promise<boolean> {
  const account = (await chain.api.query.System.Account.getValue(address)) as { providers?: number } | undefined;
  return (account?.providers ?? 0) > 0;
}
