// "What this account has done" on the shown network.
import { Card, EmptyBox, showDate, type WalletNetwork } from '../../src/plugin-api';
import type { HistoryEntry } from './history';

const WHEN: Intl.DateTimeFormatOptions = { dateStyle: 'medium', timeStyle: 'short' };

export function historyLine(entry: HistoryEntry, network: WalletNetwork): string {
  const native = network.native.symbol;
  const asset = network.assets.find((a) => a.assetId === entry.asset)?.symbol ?? network.qusd.symbol;
  const paid = entry.from === 'native' ? native : asset;
  if (entry.kind === 'swap') return `${entry.amountIn} ${paid} for ${entry.amountOut} ${entry.from === 'native' ? asset : native}`;
  const to = entry.to ? `${entry.to.slice(0, 6)}…${entry.to.slice(-4)}` : 'another account';
  return `Sent ${entry.amountIn} ${paid} to ${to}`;
}

export function History({ entries, network }: { entries: HistoryEntry[]; network: WalletNetwork }) {
  const shown = entries.filter((e) => e.net === network.id);
  return (
    <Card className="swap-history">
      <h2>What this account has done</h2>
      {shown.length === 0 ? (
        <EmptyBox>Nothing on {network.id === 'paseo' ? 'test money' : network.native.symbol} yet.</EmptyBox>
      ) : (
        <ul className="swap-history-list">
          {shown.map((e, i) => (
            <li key={`${e.block}-${e.index}-${i}`}>
              <span>{historyLine(e, network)}</span>
              <time dateTime={e.at}>{showDate(e.at, WHEN)}</time>
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}
