// The shown network's chain, the account on it and its balances, read again
// at every final block.
import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import {
  accountAddress,
  chainClient,
  onAccountChange,
  storedPublicKey,
  walletNetworks,
  type ChainClient,
  type WalletNetwork,
} from '../../src/plugin-api';
import { readBalances, type AccountBalances } from './balances';

export type WalletNet = 'paseo' | 'kusama';

export interface Wallet {
  network: WalletNetwork;
  chain: ChainClient | null;
  publicKey: string | null;
  address: string | null;
  block: { hash: string; number: number } | null;
  balances: AccountBalances | null;
  /** What went wrong, in the member's words; the chain's own text is in `errorDetail`. */
  error: string | null;
  errorDetail?: string | null;
  reload(): void;
}

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

type Failure = { text: string; detail: string } | null;

const CHAIN_FAILED = "Couldn't follow this network's chain on this computer.";
const ACCOUNT_FAILED = "Couldn't work out this account's address.";
const BALANCES_FAILED = "Couldn't read this account's balances.";

export function useAccountKey(): string | null {
  return useSyncExternalStore(onAccountChange, storedPublicKey);
}

export function useWallet(net: WalletNet): Wallet {
  const network = walletNetworks[net];
  const publicKey = useAccountKey();
  const [chain, setChain] = useState<ChainClient | null>(null);
  const [address, setAddress] = useState<string | null>(null);
  const [block, setBlock] = useState<{ hash: string; number: number } | null>(null);
  const [balances, setBalances] = useState<AccountBalances | null>(null);
  const [failure, setFailure] = useState<Failure>(null);
  const fail = (text: string) => (e: unknown) => setFailure({ text, detail: message(e) });
  const [tick, setTick] = useState(0);

  useEffect(() => {
    let live = true;
    setChain(null);
    setBlock(null);
    setBalances(null);
    setFailure(null);
    let stop = () => {};
    chainClient(net).then(
      (c) => {
        if (!live) return;
        setChain(c);
        const sub = c.client.finalizedBlock$.subscribe({
          next: (b) => live && setBlock({ hash: b.hash, number: b.number }),
          error: (e) => live && fail(CHAIN_FAILED)(e),
        });
        stop = () => sub.unsubscribe();
      },
      (e) => live && fail(CHAIN_FAILED)(e),
    );
    return () => {
      live = false;
      stop();
    };
  }, [net]);

  useEffect(() => {
    let live = true;
    setAddress(null);
    if (!publicKey) return;
    accountAddress(network.ss58).then((a) => live && setAddress(a), (e) => live && fail(ACCOUNT_FAILED)(e));
    return () => {
      live = false;
    };
  }, [network, publicKey]);

  useEffect(() => {
    if (!chain || !address || !block) return;
    let live = true;
    readBalances(chain, network, address, block.hash).then(
      (b) => {
        if (!live) return;
        setBalances(b);
        setFailure(null);
      },
      // A failed read keeps the last balances and says why.
      (e) => live && fail(BALANCES_FAILED)(e),
    );
    return () => {
      live = false;
    };
  }, [chain, address, block, network, tick]);

  const reload = useCallback(() => setTick((t) => t + 1), []);
  return { network, chain, publicKey, address, block, balances, error: failure?.text ?? null, errorDetail: failure?.detail ?? null, reload };
}
