// Sending the dollar asset or the network's own token to another address.
import { useEffect, useMemo, useState } from 'react';
import {
  addressTools,
  assetLocation,
  Button,
  Card,
  Field,
  formatUnits,
  inputClass,
  Notice,
  parseUnits,
  signableChains,
} from '../../src/plugin-api';
import { accountIsOpen } from './balances';
import { addHistory } from './history';
import { SigningProgress } from './SigningProgress';
import { useSigning } from './useSigning';
import type { Wallet } from './useWallet';
import { feeLine, useFee } from './useFee';
import { useConfirmBox } from './useConfirmBox';

type Side = 'qusd' | 'native';

export function SendCard({ wallet, onHistory }: { wallet: Wallet; onHistory(): void }) {
  const { network, chain, balances, address: own } = wallet;
  const [side, setSide] = useState<Side>('qusd');
  const [to, setTo] = useState('');
  const [amountText, setAmountText] = useState('');
  const [recipient, setRecipient] = useState<{ address: string | null; open: boolean | null }>({ address: null, open: null });
  // The box confirms the address on this network.
  const [checked, setChecked] = useConfirmBox(`${network.id} ${to}`);
  const signing = useSigning();
  const signable = signableChains.includes(network.id);

  const token = side === 'qusd' ? network.qusd : network.native;
  const amount = parseUnits(amountText, token.decimals);
  const balance = side === 'qusd' ? balances?.assets.get(network.qusd.assetId) : balances?.native;

  useEffect(() => {
    let live = true;
    setRecipient({ address: null, open: null });
    if (!to.trim()) return;
    addressTools().then(async ({ parseAddress }) => {
      const parsed = parseAddress(to, network.ss58);
      if (!live) return;
      setRecipient({ address: parsed, open: null });
      if (parsed && chain) {
        const open = await accountIsOpen(chain, parsed).catch(() => null);
        if (live) setRecipient({ address: parsed, open });
      }
    });
    return () => {
      live = false;
    };
  }, [to, network, chain]);

  const callKey = `${network.id} ${side} ${recipient.address} ${amount}`;
  const tx = useMemo(
    () =>
      chain && recipient.address && amount
        ? side === 'qusd'
          ? chain.api.tx.Assets.transfer_keep_alive({ id: network.qusd.assetId, target: { type: 'Id', value: recipient.address }, amount })
          : chain.api.tx.Balances.transfer_keep_alive({ dest: { type: 'Id', value: recipient.address }, value: amount })
        : null,
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [chain, callKey],
  );
  const fee = useFee(chain, tx, callKey, own, wallet.block?.hash);
  // The fee moves to the asset when the native token can't carry it (and the amount).
  const feeInAsset = fee !== null && balances !== null && balances.native < fee * 2n + (side === 'native' ? (amount ?? 0n) : 0n);
  const nativeNeeded = (amount ?? 0n) + (side === 'native' && !feeInAsset && fee ? fee : 0n);

  const ed = balances?.existentialDeposit ?? 0n;
  const edText = `${formatUnits(ed, network.native.decimals)} ${network.native.symbol}`;
  let refusal: string | null = null;
  if (to.trim() && !recipient.address) refusal = "That isn't an address this network can send to.";
  else if (recipient.address && recipient.address === own) refusal = 'That is this account.';
  else if (recipient.open === false && side === 'qusd')
    refusal = `That account holds no ${network.native.symbol} yet, so it can't receive ${network.qusd.symbol}. Send it at least ${edText} first.`;
  else if (recipient.open === false && side === 'native' && amount !== null && amount < ed)
    refusal = `That account is empty, so the first send to it must be at least ${edText}.`;
  const tooMuch = amount !== null && balance !== undefined && (side === 'native' ? nativeNeeded > balance : amount > balance);
  const rewritten = recipient.address && recipient.address !== to.trim() ? recipient.address : null;

  const canSend = !!tx && !refusal && !tooMuch && fee !== null && checked && signable && !signing.inFlight && !!balances;

  const send = async () => {
    if (!tx || !amount || !recipient.address) return;
    const last = await signing.sign({ plugin: 'swap', chain: network.id, tx, ...(feeInAsset ? { feeAsset: assetLocation(network.qusd.assetId) } : {}) });
    if (last.stage !== 'final') return;
    const text = formatUnits(amount, token.decimals);
    addHistory({ kind: 'send', net: network.id, at: new Date().toISOString(), from: side, amountIn: text, amountOut: text, block: last.block, index: last.index, to: recipient.address });
    onHistory();
    setTo('');
    setAmountText('');
    setChecked(false);
    wallet.reload();
  };

  const locked = signing.inFlight;
  return (
    <Card className="swap-send">
      <h2>Send</h2>
      <div className="swap-actions" role="group" aria-label="What to send">
        {(['qusd', 'native'] as Side[]).map((s) => (
          <Button key={s} variant={side === s ? 'primary' : 'secondary'} disabled={locked} onClick={() => setSide(s)}>
            {s === 'qusd' ? network.qusd.symbol : network.native.symbol}
          </Button>
        ))}
      </div>
      <Field label="To">
        <input className={inputClass} value={to} disabled={locked} spellCheck={false} onChange={(e) => setTo(e.target.value)} />
      </Field>
      {rewritten && !refusal && <Notice>On this network that address is written {rewritten}. It is the same account.</Notice>}
      <Field label={`Amount (${token.symbol})`}>
        <input className={inputClass} value={amountText} disabled={locked} inputMode="decimal" onChange={(e) => setAmountText(e.target.value)} />
      </Field>
      {refusal && <Notice tone="danger">{refusal}</Notice>}
      {!refusal && tooMuch && <Notice tone="danger">That is more than this account holds.</Notice>}
      {!signable && <Notice>Real KSM and qUSD can't be sent from here yet. Switch to test money to try it.</Notice>}
      {tx && !refusal && !tooMuch && signable && (
        <div className="swap-summary">
          <dl className="kit-facts">
            <dt>Sends</dt>
            <dd>
              {formatUnits(amount!, token.decimals)} {token.symbol}
            </dd>
            <dt>To</dt>
            <dd>
              <code>{recipient.address}</code>
            </dd>
            <dt>Network fee</dt>
            <dd>{feeLine(fee, network, feeInAsset)}</dd>
          </dl>
          <Notice tone="danger">A send can't be called back. If the address is wrong, what you send is gone.</Notice>
          <label className="swap-check">
            <input type="checkbox" checked={checked} disabled={locked} onChange={(e) => setChecked(e.target.checked)} />I have checked the address
          </label>
        </div>
      )}
      <Button variant="primary" disabled={!canSend} busy={locked} onClick={send}>
        Send
      </Button>
      <SigningProgress stage={signing.stage} done="Sent" network={network} />
    </Card>
  );
}
