// "Build a call": any call the chain describes, typed by the member and
// handed to the signing pipeline.
import { useMemo, useState, useSyncExternalStore } from 'react';
import {
  Button,
  ChainReach,
  FailureNotice,
  Field,
  inputClass,
  LoadingLine,
  Notice,
  onAccountChange,
  retryHub,
  Sections,
  signableChains,
  signAndSubmit,
  Status,
  storedPublicKey,
  type CallInfo,
  type NetworkId,
  type SigningStage,
} from '../../src/plugin-api';
import { buildCallData, startingValues } from './buildCall';
import { consoleSlowText, useConsoleChain, CHAIN_UNREAD } from './useConsoleChain';
import { typeName } from './values';

const HINT = 'Numbers in the chain\'s smallest unit, as text. Bytes as 0x hex, or plain text. Choices as { "type": …, "value": … }.';
const IN_FLIGHT = ['waiting', 'signing', 'sent', 'in-block'];

function stageBadge(stage: SigningStage) {
  switch (stage.stage) {
    case 'waiting':
      return <Status tone="live" pulse>waiting for you to approve it</Status>;
    case 'declined':
      return <Status tone="idle">not signed</Status>;
    case 'signing':
    case 'sent':
      return <Status tone="live" pulse>sent, waiting for a block</Status>;
    case 'in-block':
      return <Status tone="live" pulse>in a block, waiting for it to be final</Status>;
    case 'final':
      return <Status tone="ok">{`final in block #${stage.number}, call ${stage.index}`}</Status>;
    case 'failed':
      return <Status tone="danger">{stage.reason}</Status>;
  }
}

export function BuildCallTab({ net, openModule }: { net: NetworkId; openModule(id: string): void }) {
  const [attempt, setAttempt] = useState(0);
  const retry = () => {
    retryHub(net);
    setAttempt((n) => n + 1);
  };
  return <CallBuilder key={attempt} net={net} openModule={openModule} onRetry={retry} />;
}

function CallBuilder({ net, openModule, onRetry }: { net: NetworkId; openModule(id: string): void; onRetry(): void }) {
  const { chain, info, error, slow } = useConsoleChain(net);
  const account = useSyncExternalStore(onAccountChange, storedPublicKey);
  const pallets = useMemo(() => (info?.pallets ?? []).filter((p) => p.calls.length > 0), [info]);
  const [palletName, setPalletName] = useState('System');
  const pallet = pallets.find((p) => p.name === palletName) ?? pallets[0];
  const [callName, setCallName] = useState('remark');
  const call = pallet?.calls.find((c) => c.name === callName) ?? pallet?.calls[0];
  // What the member typed belongs to one call; another call starts from its own values.
  const [edited, setEdited] = useState<{ call: CallInfo; text: string; problem: string | null } | null>(null);
  const text = edited && edited.call === call ? edited.text : call ? startingValues(call) : '';
  const problem = edited && edited.call === call ? edited.problem : null;
  const setText = (next: string) => call && setEdited({ call, text: next, problem: null });
  const setProblem = (next: string | null) => call && setEdited({ call, text, problem: next });
  const [stage, setStage] = useState<SigningStage | null>(null);

  if (error)
    return (
      <>
        <FailureNotice text={error} fallback={CHAIN_UNREAD} />
        <Button onClick={onRetry}>Try again</Button>
      </>
    );
  if (!info || !chain)
    return (
      <>
        <ChainReach net={net} />
        <LoadingLine text="Reading what the chain says about itself…" />
        {slow && <p className="onchain-slow">{consoleSlowText(net)}</p>}
      </>
    );
  if (!pallet || !call) return <Notice>This chain takes no calls.</Notice>;

  const signable = signableChains.includes(net);
  const inFlight = !!stage && IN_FLIGHT.includes(stage.stage);

  const ask = async () => {
    setProblem(null);
    let tx;
    try {
      tx = await chain.api.txFromCallData(buildCallData(info, pallet.name, call, text));
    } catch (e) {
      return setProblem(e instanceof Error ? e.message : String(e));
    }
    await signAndSubmit({ plugin: 'onchain', chain: net, tx, why: 'You built this call yourself in On chain.' }, setStage);
  };

  const rows = Math.min(14, text.split('\n').length);
  return (
    <Sections label="Build a call">
      <div className="onchain-state">
        <Field label="Pallet">
          <select className={inputClass} value={pallet.name} onChange={(e) => setPalletName(e.target.value)}>
            {pallets.map((p) => (
              <option key={p.name}>{p.name}</option>
            ))}
          </select>
        </Field>
        <Field label="Call">
          <select className={inputClass} value={call.name} onChange={(e) => setCallName(e.target.value)}>
            {pallet.calls.map((c) => (
              <option key={c.name}>{c.name}</option>
            ))}
          </select>
        </Field>
      </div>
      {call.docs.length > 0 && <p className="onchain-docs">{call.docs.join(' ').trim()}</p>}
      {call.fields.length === 0 ? (
        <p>This call takes no values.</p>
      ) : (
        <>
          <ul className="onchain-fields">
            {call.fields.map((f) => (
              <li key={f.name}>{`${f.name}: ${typeName(f.type)}`}</li>
            ))}
          </ul>
          <Field label="Values" hint={HINT}>
            <textarea className={`${inputClass} onchain-editor`} rows={rows} value={text} spellCheck={false} onChange={(e) => setText(e.target.value)} />
          </Field>
        </>
      )}
      {!signable && <Notice>Calls can only be signed on the test network for now. Pick "Asset Hub, test network" to send one. You can still build and read calls here.</Notice>}
      {signable && !account && (
        <div className="onchain-account">
          <Notice>Signing needs an account on this computer. Swap makes one from twelve words you write down.</Notice>
          <Button onClick={() => openModule('swap')}>Open Swap</Button>
        </div>
      )}
      <div className="onchain-sign">
        <Button variant="primary" disabled={!signable || !account || inFlight} onClick={() => void ask()}>
          Ask to sign
        </Button>
        {stage && stageBadge(stage)}
      </div>
      {problem && <Notice tone="danger">{problem}</Notice>}
    </Sections>
  );
}
