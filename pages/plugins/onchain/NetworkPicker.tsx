// The network the console tabs follow, kept on this computer.
import { useState } from 'react';
import { Button, chainLabels, isNetworkId, type NetworkId } from '../../src/plugin-api';

export const CHAIN_KEY = 'vantle.onchain.chain.v1';
const CHOICES: NetworkId[] = ['kreivo', 'kusama', 'paseo'];

export function useConsoleNetwork(): [NetworkId, (net: NetworkId) => void] {
  const [net, setNet] = useState<NetworkId>(() => {
    const stored = window.localStorage.getItem(CHAIN_KEY) ?? '';
    return isNetworkId(stored) ? stored : 'kreivo';
  });
  return [
    net,
    (next) => {
      window.localStorage.setItem(CHAIN_KEY, next);
      setNet(next);
    },
  ];
}

export function NetworkPicker({ net, onChange }: { net: NetworkId; onChange(net: NetworkId): void }) {
  return (
    <div className="onchain-networks" role="group" aria-label="Network">
      {CHOICES.map((id) => (
        <Button key={id} variant={net === id ? 'primary' : 'secondary'} aria-pressed={net === id} onClick={() => onChange(id)}>
          {chainLabels[id]}
        </Button>
      ))}
    </div>
  );
}
