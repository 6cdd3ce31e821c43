// "Blocks as they arrive": each final block decoded here, newest first.
import { useEffect, useState } from 'react';
import { blockTools, Button, EmptyBox, Row, Sections, type ChainClient, type DecodedBlock, type RuntimeInfo } from '../../src/plugin-api';
import { shownJson } from './values';

const KEPT = 12;

export function summary(block: DecodedBlock): string {
  const calls = block.extrinsics.length;
  const signed = block.extrinsics.filter((x) => 'signer' in x && x.signer);
  const names = [...new Set(signed.map((x) => ('name' in x ? x.name : '')))];
  return `${calls} calls, ${signed.length} signed by people · ${block.events.length} events${names.length ? ` · ${names.join(', ')}` : ''}`;
}

function BlockRow({ block }: { block: DecodedBlock }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="onchain-block">
      <Row title={`#${block.number}`} detail={summary(block)} actions={<Button onClick={() => setOpen(!open)}>{open ? 'Close' : 'Open'}</Button>} />
      {open && (
        <div className="onchain-block-body">
          <code className="onchain-hash">{block.hash}</code>
          <ol className="onchain-calls">
            {block.extrinsics.map((x) =>
              'error' in x ? (
                <li key={x.index}>{`Call ${x.index}: couldn't read it (${x.error})`}</li>
              ) : (
                <li key={x.index}>
                  <strong>{`${x.index}. ${x.name}`}</strong> <span>{x.signer ? `signed by ${x.signer}` : "the chain's own"}</span>
                  <pre>{shownJson(x.args ?? null)}</pre>
                </li>
              ),
            )}
          </ol>
          <ul className="onchain-events">
            {block.events.map((e, i) => (
              <li key={i}>{`${e.phase}: ${e.name}`}</li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}

export function BlocksSection({ chain, info }: { chain: ChainClient; info: RuntimeInfo }) {
  const [blocks, setBlocks] = useState<DecodedBlock[]>([]);
  useEffect(() => {
    let live = true;
    setBlocks([]);
    const subscription = chain.client.finalizedBlock$.subscribe({
      next: (b) => {
        void blockTools()
          .then((tools) => tools.decodeBlock(chain, info, { hash: b.hash, number: b.number }))
          .then((decoded) => {
            if (!live) return;
            setBlocks((list) => [decoded, ...list.filter((x) => x.hash !== decoded.hash)].sort((a, b) => b.number - a.number).slice(0, KEPT));
          })
          .catch(() => {});
      },
      error: () => {},
    });
    return () => {
      live = false;
      subscription.unsubscribe();
    };
  }, [chain, info]);

  return (
    <Sections label="Blocks as they arrive" lede="Every call and event in each final block, decoded here from the chain's own description of itself.">
      {blocks.length === 0 ? <EmptyBox>Waiting for the next final block</EmptyBox> : blocks.map((b) => <BlockRow key={b.hash} block={b} />)}
    </Sections>
  );
}
