// "Look up an account": what the chain holds for one address, at its latest final block.
import { useEffect, useState } from 'react';
import {
  addressTools,
  Button,
  chainLabels,
  Facts,
  FailureNotice,
  Field,
  formatUnits,
  inputClass,
  LoadingLine,
  Notice,
  Sections,
  storedPublicKey,
  useSlowNotice,
  withinTime,
  type ChainClient,
  type ChainProperties,
  type NetworkId,
} from '../../src/plugin-api';
import { CHAIN_UNREAD, READ_SLOW, READ_STUCK, READ_WAIT_MS } from './useConsoleChain';

interface AccountInfo {
  nonce?: number;
  providers?: number;
  data?: { free?: bigint; reserved?: bigint; frozen?: bigint; misc_frozen?: bigint; fee_frozen?: bigint };
}

interface Props {
  net: NetworkId;
  chain: ChainClient;
  props: ChainProperties;
  final: { hash: string; number: number } | null;
}

type Shown = { state: 'idle' } | { state: 'reading' } | { state: 'read'; address: string; account: AccountInfo | undefined } | { state: 'failed'; error: string };

export function AccountLookup({ net, chain, props, final }: Props) {
  const [text, setText] = useState('');
  const [shown, setShown] = useState<Shown>({ state: 'idle' });
  const slow = useSlowNotice(shown.state === 'reading');

  useEffect(() => {
    const key = storedPublicKey();
    if (!key) return;
    let live = true;
    void addressTools().then(({ ss58Address }) => live && setText((t) => t || ss58Address(key, props.ss58Format)));
    return () => {
      live = false;
    };
  }, [props.ss58Format]);

  const lookUp = async () => {
    const { parseAddress } = await addressTools();
    const address = parseAddress(text, props.ss58Format);
    if (!address) return setShown({ state: 'failed', error: "That isn't an address on any Polkadot-family chain." });
    setShown({ state: 'reading' });
    try {
      const reading = async () => chain.api.query.System.Account.getValue(address, { at: final?.hash ?? (await chain.client.getFinalizedBlock()).hash });
      const account = (await withinTime(reading(), READ_WAIT_MS, READ_STUCK)) as AccountInfo | undefined;
      setShown({ state: 'read', address, account });
    } catch (e) {
      setShown({ state: 'failed', error: e instanceof Error ? e.message : String(e) });
    }
  };

  const amount = (v: bigint | undefined) => `${formatUnits(v ?? 0n, props.tokenDecimals, 6)} ${props.tokenSymbol}`;
  let result = null;
  if (shown.state === 'reading')
    result = (
      <>
        <LoadingLine text="Reading the account" />
        {slow && <p className="onchain-slow">{READ_SLOW}</p>}
      </>
    );
  else if (shown.state === 'failed') result = <FailureNotice text={shown.error} fallback={CHAIN_UNREAD} />;
  else if (shown.state === 'read') {
    const data = shown.account?.data ?? {};
    const big = (a?: bigint, b?: bigint) => ((a ?? 0n) > (b ?? 0n) ? a : b);
    result = (
      <>
        <Facts
          items={[
            ['address', shown.address],
            ['free', amount(data.free)],
            ['reserved', amount(data.reserved)],
            ['frozen', amount(data.frozen ?? big(data.misc_frozen, data.fee_frozen))],
            ['calls made', String(shown.account?.nonce ?? 0)],
            ['open', (shown.account?.providers ?? 0) > 0 ? 'yes' : 'no, it holds nothing'],
          ]}
        />
        <Notice>{`On ${chainLabels[net]}, at the latest final block.`}</Notice>
      </>
    );
  }

  return (
    <Sections label="Look up an account">
      <div className="onchain-lookup">
        <Field label="Address">
          <input className={inputClass} value={text} onChange={(e) => setText(e.target.value)} onKeyDown={(e) => e.key === 'Enter' && void lookUp()} spellCheck={false} />
        </Field>
        <Button onClick={() => void lookUp()}>Look up</Button>
      </div>
      {result}
    </Sections>
  );
}
