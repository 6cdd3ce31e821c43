import { useEffect, useState } from 'react';
import { Button, FailureNotice, Gate, List, Row, Sections, Status } from '../../src/plugin-api';
import { engineCall, errorText, KSM, QUSD, type Asset, type User } from './engine';
import { factorOf, showAmount, unitOf } from './orderMath';

function BalanceRow({ asset, fallback, badge }: { asset: Asset | undefined; fallback: string; badge?: boolean }) {
  const wallet = asset?.wallet;
  if (!wallet) return null;
  const factor = factorOf(asset);
  const unit = unitOf(asset, fallback);
  const held = (wallet.balance.locked ?? 0) + (wallet.balance.contractlocked ?? 0);
  const available = wallet.balance.available;
  return (
    <Row
      title={available === null ? `${unit} balance unknown` : `${showAmount(available, factor)} ${unit}`}
      status={badge ? <Status tone={wallet.synced ? 'ok' : 'warn'}>{wallet.synced ? 'up to date' : 'catching up'}</Status> : undefined}
      detail={held > 0 ? `${showAmount(held, factor)} held in open trades` : undefined}
    />
  );
}

/** The one exchange wallet: set it up, or its balances and address. */
export function WalletCard({ user, onChange }: { user: User; onChange(): void }) {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const ksm = user.assets?.[KSM];
  const qusd = user.assets?.[QUSD];

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);

  const setUp = async () => {
    setBusy(true);
    setFailure(null);
    try {
      await engineCall('/newwallet', { assetID: KSM, walletType: 'rpc', config: {} });
      onChange();
    } catch (e) {
      setFailure(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  if (!ksm?.wallet)
    return (
      <>
        <Gate
          title="Set up your exchange wallet"
          text="One wallet on this computer holds both KSM and qUSD. It pays the network's small fee in KSM on every trade."
          actions={
            <Button variant="primary" busy={busy} onClick={() => void setUp()}>
              Set up
            </Button>
          }
        />
        {failure && <FailureNotice text={failure} fallback="The exchange engine couldn't set up the wallet. Try again in a moment." />}
      </>
    );

  const address = ksm.wallet.address;
  return (
    <Sections label="Wallet" lede="Send KSM and qUSD to this address to trade with them. Keep a little KSM for fees.">
      <List>
        <BalanceRow asset={ksm} fallback="KSM" badge />
        <BalanceRow asset={qusd} fallback="qUSD" />
        <Row
          title="Address"
          detail={<code className="exchange-address">{address}</code>}
          actions={
            <Button
              variant="quiet"
              onClick={() => {
                void navigator.clipboard?.writeText(address).then(() => setCopied(true), () => {});
              }}
            >
              {copied ? 'Copied' : 'Copy'}
            </Button>
          }
        />
      </List>
    </Sections>
  );
}
