// The signing dialog, mounted once by the page shell: it shows the one
// pending signature, read from the call itself, and waits for the member.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { Button } from '../kit/Button';
import { Facts } from '../kit/Facts';
import { Modal } from '../kit/Modal';
import { Notice } from '../kit/Notice';
import { chainLabels, isNetworkId } from './networks';
import { answerPending, onPendingChange, pendingSignature, setModuleLookup, type PendingSignature, type SigningModule } from './pending';
import { shortAddress } from './units';
import './signing.css';

interface Props {
  /** How the pipeline finds a module by its id. */
  findModule(id: string): SigningModule | undefined;
}

export function SigningDialog({ findModule }: Props) {
  useEffect(() => setModuleLookup(findModule), [findModule]);
  const pending = useSyncExternalStore(onPendingChange, pendingSignature);
  // A new signature starts closed and unticked.
  return pending ? <PendingDialog key={pending.id} pending={pending} /> : null;
}

export default SigningDialog;

function PendingDialog({ pending }: { pending: PendingSignature }) {
  const [details, setDetails] = useState(false);
  const [meant, setMeant] = useState(false);
  const decline = useRef<HTMLButtonElement>(null);
  const { reading, problem, request } = pending;
  const danger = reading?.risk === 'danger';
  const canSign = !!reading && !problem && (!danger || meant);
  const label = isNetworkId(request.chain) ? chainLabels[request.chain] : request.chain;
  const fee = problem ? '-' : (pending.fee ?? 'working it out…');

  return (
    <Modal
      title={`${pending.title} asks you to sign`}
      lede="Read by the app from the call itself. Nothing is sent until you say yes."
      onClose={() => answerPending(pending.id, false)}
      hideClose
      initialFocus={decline}
      className="signing-dialog"
      actions={
        <>
          <Button ref={decline} size="md" onClick={() => answerPending(pending.id, false)}>
            Don't sign
          </Button>
          <Button size="md" variant={danger ? 'danger' : 'primary'} disabled={!canSign} onClick={() => answerPending(pending.id, true)}>
            Sign and send
          </Button>
        </>
      }
    >
      {reading ? (
        <ul className="signing-lines">
          {reading.lines.map((line, i) => (
            <li key={i} data-risk={line.risk}>
              <span className="signing-dot" aria-label={`risk: ${line.risk}`} />
              {line.text}
            </li>
          ))}
        </ul>
      ) : (
        !problem && <p className="signing-reading">Reading the call…</p>
      )}
      {request.why && (
        <p className="signing-why">
          {pending.title} says: {request.why}
        </p>
      )}
      <Facts
        items={[
          ['chain', label],
          ['from', shortAddress(pending.from)],
          ['fee', fee],
          ['call', reading?.name ?? '…'],
        ]}
      />
      {problem && <Notice tone="danger">{problem}</Notice>}
      {reading && (
        <div className="signing-details">
          <Button variant="quiet" aria-expanded={details} onClick={() => setDetails(!details)}>
            {details ? 'Hide the details' : 'Exactly what will be signed'}
          </Button>
          {details && (
            <>
              <pre className="signing-raw">{reading.raw}</pre>
              <p className="signing-bytes">
                Call bytes: <code>{reading.callData}</code>
              </p>
            </>
          )}
        </div>
      )}
      {danger && (
        <label className="signing-meant">
          <input type="checkbox" checked={meant} onChange={(e) => setMeant(e.target.checked)} />
          I've read what this does and I mean it.
        </label>
      )}
    </Modal>
  );
}
