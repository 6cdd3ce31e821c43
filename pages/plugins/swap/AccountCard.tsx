// "Your account": balances, the address, test money, the words and removal.
import { useEffect, useState } from 'react';
import { Button, Card, ConfirmDialog, Notice, Row, formatUnits, readWords, removeAccount, NO_KEY } from '../../src/plugin-api';
import type { Wallet } from './useWallet';
import { TestMoney } from './TestMoney';
import { TokenMark } from './TokenMark';

const WORDS_SHOWN_MS = 60_000;

export function AccountCard({ wallet }: { wallet: Wallet }) {
  const { network, balances, address } = wallet;
  const [copied, setCopied] = useState(false);
  const lede =
    network.id === 'paseo'
      ? 'Test money has no value. Ask for some once a day: 5 PAS and 100 qUSD.'
      : `Send ${network.native.symbol} or ${network.qusd.symbol} to this address on Asset Hub to swap with it.`;

  const copy = async () => {
    if (!address) return;
    await navigator.clipboard.writeText(address);
    setCopied(true);
    setTimeout(() => setCopied(false), 1500);
  };

  const amount = (value: bigint | undefined, decimals: number) => (value === undefined ? '…' : formatUnits(value, decimals));

  return (
    <Card className="swap-account">
      <h2>Your account</h2>
      <p className="swap-lede">{lede}</p>
      <Row icon={<TokenMark symbol={network.native.symbol} />} title={network.native.symbol} status={<span className="swap-amount">{amount(balances?.native, network.native.decimals)}</span>} />
      {network.assets.map((a) => (
        <Row key={a.assetId} icon={<TokenMark symbol={a.symbol} />} title={a.symbol} status={<span className="swap-amount">{amount(balances?.assets.get(a.assetId), a.decimals)}</span>} />
      ))}
      <Row
        title="Address"
        detail={<code className="swap-address">{address ?? '…'}</code>}
        actions={
          <Button onClick={copy} disabled={!address}>
            {copied ? 'Copied' : 'Copy'}
          </Button>
        }
      />
      {network.id === 'paseo' && address && <TestMoney address={address} reload={wallet.reload} />}
      <RecoveryWords />
      <RemoveKey />
    </Card>
  );
}

function RecoveryWords() {
  const [asking, setAsking] = useState(false);
  const [words, setWords] = useState<string[] | null>(null);
  const [missing, setMissing] = useState(false);

  useEffect(() => {
    if (!words) return;
    const timer = setTimeout(() => setWords(null), WORDS_SHOWN_MS);
    return () => clearTimeout(timer);
  }, [words]);

  const show = async () => {
    setAsking(false);
    const stored = await readWords();
    if (stored) setWords(stored.split(' '));
    else setMissing(true);
  };

  return (
    <>
      <Row
        title="Recovery words"
        detail="The twelve words that open this account anywhere."
        actions={words ? <Button onClick={() => setWords(null)}>Hide</Button> : <Button onClick={() => setAsking(true)}>Show</Button>}
      />
      {words && (
        <ol className="swap-words">
          {words.map((w, i) => (
            <li key={i}>{w}</li>
          ))}
        </ol>
      )}
      {missing && <Notice tone="danger">{NO_KEY}</Notice>}
      {asking && (
        <ConfirmDialog
          title="Show your recovery words?"
          text="Anyone who sees these words can spend what the account holds. Check nobody is looking, and that you aren't sharing your screen."
          confirmLabel="Show them"
          onConfirm={show}
          onCancel={() => setAsking(false)}
        />
      )}
    </>
  );
}

function RemoveKey() {
  const [asking, setAsking] = useState(false);
  const [sure, setSure] = useState(false);
  const [failed, setFailed] = useState<string | null>(null);
  const remove = () =>
    removeAccount().catch((e) => setFailed(`The key couldn't be taken off this computer: ${e instanceof Error ? e.message : String(e)}`));
  return (
    <>
      <Row
        title="Remove from this computer"
        detail="Takes the key off this computer. The account and what it holds stay on the chain, for your words to open."
        actions={
          <Button variant="danger" onClick={() => setAsking(true)}>
            Remove
          </Button>
        }
      />
      {asking && (
        <Card tone="dashed" className="swap-remove">
          <Notice tone="danger">Without your words this can't be undone, and nobody can get the account back for you. Show the words first if you aren't sure you have them.</Notice>
          <label className="swap-check">
            <input type="checkbox" checked={sure} onChange={(e) => setSure(e.target.checked)} />I have my recovery words
          </label>
          <div className="swap-actions">
            <Button variant="danger" disabled={!sure} onClick={() => void remove()}>
              Remove the key
            </Button>
            <Button
              onClick={() => {
                setAsking(false);
                setSure(false);
              }}
            >
              Cancel
            </Button>
          </div>
          {failed && <Notice tone="danger">{failed}</Notice>}
        </Card>
      )}
    </>
  );
}
