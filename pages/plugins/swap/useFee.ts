// The network fee of a call for this account, estimated again when the call or the block changes.
import { useEffect, useState } from 'react';
import { estimateFee, formatUnits, type ChainClient, type WalletNetwork } from '../../src/plugin-api';
import type { Transaction } from 'polkadot-api';

/** `callKey` names the call (it changes exactly when the call does). */
export function useFee(chain: ChainClient | null, tx: Transaction | null, callKey: string, from: string | null, block: string | undefined): bigint | null {
  const [fee, setFee] = useState<{ key: string; fee: bigint } | null>(null);
  useEffect(() => {
    let live = true;
    if (!chain || !tx || !from) return;
    estimateFee(chain, tx, from).then(
      (f) => live && setFee({ key: callKey, fee: f }),
      () => live && setFee((old) => (old?.key === callKey ? old : null)),
    );
    return () => {
      live = false;
    };
    // The call object is rebuilt with its key.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [callKey, from, block]);
  return tx && fee?.key === callKey ? fee.fee : null;
}

export function feeLine(fee: bigint | null, network: WalletNetwork, inAsset: boolean): string {
  if (fee === null) return 'Working it out';
  return `About ${formatUnits(fee, network.native.decimals)} ${network.native.symbol}${inAsset ? `, paid in ${network.qusd.symbol}` : ''}`;
}
