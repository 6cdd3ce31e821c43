// "Read the chain's state": any storage item or constant, at the latest final block.
import { useMemo, useState } from 'react';
import { Button, FailureNotice, Field, inputClass, LoadingLine, Notice, Sections, useSlowNotice, withinTime, type ChainClient, type RuntimeInfo } from '../../src/plugin-api';
import { CHAIN_UNREAD, READ_SLOW, READ_STUCK, READ_WAIT_MS } from './useConsoleChain';
import { readConstant, readStorage, type StateAnswer } from './stateRead';
import { defaultValue, typeName } from './values';

type Mode = 'storage' | 'constants';

interface Props {
  chain: ChainClient;
  info: RuntimeInfo;
  final: { hash: string; number: number } | null;
}

type Shown = { state: 'idle' } | { state: 'reading' } | { state: 'read'; answer: StateAnswer } | { state: 'failed'; error: string };

export function StateReader({ chain, info, final }: Props) {
  const [mode, setMode] = useState<Mode>('storage');
  const pallets = useMemo(() => info.pallets.filter((p) => (mode === 'storage' ? p.storage.length : p.constants.length) > 0), [info, mode]);
  const [palletName, setPalletName] = useState('');
  const pallet = pallets.find((p) => p.name === palletName) ?? pallets[0];
  const items = mode === 'storage' ? (pallet?.storage ?? []) : (pallet?.constants ?? []);
  const [itemName, setItemName] = useState('');
  const item = items.find((i) => i.name === itemName) ?? items[0];
  const storageItem = mode === 'storage' && pallet ? pallet.storage.find((s) => s.name === item?.name) : undefined;
  // Keys typed belong to one item; another item starts from its own defaults.
  const [typed, setTyped] = useState<{ item: unknown; keys: string[] } | null>(null);
  const keys = typed && typed.item === storageItem ? typed.keys : (storageItem?.keys ?? []).map((k) => JSON.stringify(defaultValue(k)));
  const setKeys = (next: string[]) => setTyped({ item: storageItem, keys: next });
  const [shown, setShown] = useState<Shown>({ state: 'idle' });
  const slow = useSlowNotice(shown.state === 'reading');

  const read = async () => {
    if (!pallet || !item) return;
    setShown({ state: 'reading' });
    try {
      let answer: StateAnswer;
      if (mode === 'constants') answer = readConstant(info, pallet.name, pallet.constants.find((c) => c.name === item.name)!);
      else {
        const reading = async () => readStorage(chain.api, final?.hash ?? (await chain.client.getFinalizedBlock()).hash, pallet.name, storageItem!, keys);
        answer = await withinTime(reading(), READ_WAIT_MS, READ_STUCK);
      }
      setShown({ state: 'read', answer });
    } catch (e) {
      setShown({ state: 'failed', error: e instanceof Error ? e.message : String(e) });
    }
  };

  return (
    <Sections label="Read the chain's state" lede="Anything a pallet keeps, or any of its fixed settings, read at the latest final block.">
      <div className="onchain-state">
        <Field label="What">
          <select className={inputClass} value={mode} onChange={(e) => (setMode(e.target.value as Mode), setShown({ state: 'idle' }))}>
            <option value="storage">Storage</option>
            <option value="constants">Settings (constants)</option>
          </select>
        </Field>
        <Field label="Pallet">
          <select className={inputClass} value={pallet?.name ?? ''} onChange={(e) => (setPalletName(e.target.value), setShown({ state: 'idle' }))}>
            {pallets.map((p) => (
              <option key={p.name}>{p.name}</option>
            ))}
          </select>
        </Field>
        <Field label="Item">
          <select className={inputClass} value={item?.name ?? ''} onChange={(e) => (setItemName(e.target.value), setShown({ state: 'idle' }))}>
            {items.map((i) => (
              <option key={i.name}>{i.name}</option>
            ))}
          </select>
        </Field>
      </div>
      {item && item.docs.length > 0 && <p className="onchain-docs">{item.docs.join(' ').trim()}</p>}
      {(storageItem?.keys ?? []).map((k, i) => (
        <Field key={`${storageItem!.name}-${i}`} label={`Key ${i + 1}: ${typeName(k)}`}>
          <input className={inputClass} value={keys[i] ?? ''} spellCheck={false} onChange={(e) => setKeys(keys.map((v, j) => (j === i ? e.target.value : v)))} />
        </Field>
      ))}
      <Button onClick={() => void read()} disabled={!item || shown.state === 'reading'}>
        Read
      </Button>
      {shown.state === 'reading' && <LoadingLine text="Reading the chain" />}
      {slow && <p className="onchain-slow">{READ_SLOW}</p>}
      {shown.state === 'failed' && <FailureNotice text={shown.error} fallback={CHAIN_UNREAD} />}
      {shown.state === 'read' &&
        ('note' in shown.answer ? (
          <Notice>{shown.answer.note}</Notice>
        ) : (
          <>
            <pre className="onchain-json">{shown.answer.json}</pre>
            {shown.answer.more !== undefined && <p>{`… and ${shown.answer.more} more`}</p>}
          </>
        ))}
    </Sections>
  );
}
