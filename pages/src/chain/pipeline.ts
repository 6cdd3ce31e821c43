// The signing pipeline itself, loaded with the first request.
import type { Transaction } from 'polkadot-api';
import { loadSigningKey, storedPublicKey } from './account';
import { ss58Address } from './address';
import { chainClient, chainProperties, estimateFee, type ChainClient } from './client';
import { dispatchErrorText } from './dispatchErrors';
import { toHex } from './hex';
import { chainLabels, isNetworkId, signableChains } from './networks';
import { readCall, type AssetInfo, type DecodedCall, type ReadingContext } from './readCall';
import { moduleNamed, showPending, updatePending, type FinalEvent, type SignRequest, type SigningStage } from './pending';
import { formatUnits } from './units';

let nextId = 1;

const labelOf = (chain: string) => (isNetworkId(chain) ? chainLabels[chain] : chain);
const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** The asset metadata reader used while reading calls: the symbol and decimals an asset gives itself. */
export function assetInfoReader(chain: ChainClient): (id: bigint) => Promise<AssetInfo | null> {
  return async (id) => {
    const meta = (await chain.api.query.Assets.Metadata.getValue(id)) as { symbol?: Uint8Array | string; decimals?: number } | undefined;
    if (!meta) return null;
    const symbol = meta.symbol instanceof Uint8Array ? new TextDecoder().decode(meta.symbol) : String(meta.symbol ?? '');
    return symbol ? { symbol, decimals: Number(meta.decimals ?? 0) } : null;
  };
}

export async function runPipeline(request: SignRequest, onStage: (stage: SigningStage) => void): Promise<SigningStage> {
  const report = (stage: SigningStage) => {
    onStage(stage);
    return stage;
  };
  const fail = (reason: string, block?: string) => report(block ? { stage: 'failed', reason, block } : { stage: 'failed', reason });

  const module = moduleNamed(request.plugin);
  if (!module) return fail(`No plugin called ${request.plugin} is installed.`);
  const label = labelOf(request.chain);
  if (!module.signs?.includes(request.chain)) return fail(`${module.title} didn't say it signs on ${label}, so the app won't sign for it there.`);
  if (!signableChains.includes(request.chain) || !isNetworkId(request.chain))
    return fail(`Signing on ${label} is switched off in this build. Only the test network can be signed on for now.`);
  const publicKey = storedPublicKey();
  if (!publicKey) return fail("There's no account on this computer yet. Make one, or restore it from your words.");

  let chain: ChainClient;
  let props;
  try {
    chain = await chainClient(request.chain);
    props = await chainProperties(chain);
  } catch (e) {
    return fail(message(e));
  }
  const from = ss58Address(publicKey, props.ss58Format);
  const options = request.feeAsset ? { asset: request.feeAsset } : {};

  report({ stage: 'waiting' });
  const id = nextId++;
  const answered = showPending({ id, request, plugin: request.plugin, title: module.title, from, reading: null, fee: null, problem: null });

  // Read the call back from its own bytes: what is read is what gets signed.
  const read: { tx: Transaction | null; problem: boolean } = { tx: null, problem: false };
  void (async () => {
    let rebuilt: Transaction;
    try {
      const data = await request.tx.getEncodedData();
      rebuilt = await chain.api.txFromCallData(data);
      const ctx: ReadingContext = { symbol: props.tokenSymbol, decimals: props.tokenDecimals, assetInfo: assetInfoReader(chain) };
      const reading = await readCall(rebuilt.decodedCall as DecodedCall, toHex(data, true), ctx);
      read.tx = rebuilt;
      updatePending(id, { reading });
    } catch (e) {
      updatePending(id, { problem: `The app couldn't read this call, so it won't sign it: ${message(e)}` });
      return;
    }
    try {
      const fee = await estimateFee(chain, rebuilt, from, request.feeAsset);
      updatePending(id, { fee: `${formatUnits(fee, props.tokenDecimals, 6)} ${props.tokenSymbol}${request.feeAsset ? ', paid in the other asset' : ''}` });
    } catch (e) {
      read.problem = true;
      updatePending(id, { problem: `The chain won't price this call: ${message(e)}. It would probably fail.` });
    }
  })();

  const yes = await answered;
  const tx = read.tx;
  if (!yes || !tx || read.problem) return report({ stage: 'declined' });

  let key;
  try {
    key = await loadSigningKey();
  } catch (e) {
    return fail(message(e));
  }

  report({ stage: 'signing' });
  const { getTxCreator } = await import('polkadot-api/tx-creator');
  const creator = getTxCreator(key.publicKey, 'Sr25519', key.sign);
  return new Promise<SigningStage>((resolve) => {
    let last: SigningStage | null = null;
    const subscription = tx.createSubmitAndWatch(creator, options).subscribe({
      next(event) {
        if (event.type === 'broadcasted') report({ stage: 'sent' });
        else if (event.type === 'inBestBlock') report({ stage: 'in-block', block: event.block.hash });
        else if (event.type === 'finalized') {
          last = event.ok
            ? report({ stage: 'final', block: event.block.hash, number: event.block.number, index: event.block.index, events: event.events as unknown as FinalEvent[] })
            : fail(dispatchErrorText(event.dispatchError), event.block.hash);
        }
      },
      error(e) {
        resolve(fail(message(e)));
      },
      complete() {
        subscription?.unsubscribe();
        resolve(last ?? fail('The chain stopped answering before the call was final.'));
      },
    });
  });
}
