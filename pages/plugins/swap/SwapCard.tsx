// Trading the network's own token against an asset in one step, against the pool.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Transaction } from 'polkadot-api';
import {
  assetLocation,
  Button,
  Card,
  Details,
  Field,
  formatUnits,
  inputClass,
  nativeLocation,
  Notice,
  parseUnits,
  plainUnits,
  signableChains,
  Status,
} from '../../src/plugin-api';
import { addHistory } from './history';
import { feeGoesToAsset, impactLevel, impactText, makeQuote, maxAmount, quoteFailure, swapButton, IMPACT_DANGER, type SwapQuote } from './quote';
import { feeLine, useFee } from './useFee';
import { SigningProgress } from './SigningProgress';
import { useSigning } from './useSigning';
import { useConfirmBox } from './useConfirmBox';
import type { Wallet } from './useWallet';

const QUOTE_DELAY_MS = 350;
const BADGE = { small: ['ok', 'Small move'], warn: ['warn', 'Moves the price'], danger: ['danger', 'Big move'] } as const;

type Side = 'native' | 'qusd';

export function SwapCard({ wallet, onHistory }: { wallet: Wallet; onHistory(): void }) {
  const { network, chain, balances, address, block } = wallet;
  const [from, setFrom] = useState<Side>('native');
  const [assetId, setAssetId] = useState(network.qusd.assetId);
  const [text, setText] = useState('');
  const [quote, setQuote] = useState<SwapQuote | null>(null);
  const [quoting, setQuoting] = useState(false);
  const [quoteError, setQuoteError] = useState<{ text: string; detail?: string } | null>(null);
  const [reversed, setReversed] = useState(false);
  // The risk box confirms this trade: this amount, side and asset on this network.
  const [ticked, setTicked] = useConfirmBox(`${network.id} ${from} ${assetId} ${text}`);
  const signing = useSigning();
  const signable = signableChains.includes(network.id);

  const asset = network.assets.find((a) => a.assetId === assetId) ?? network.qusd;
  const paid = from === 'native' ? network.native : asset;
  const got = from === 'native' ? asset : network.native;
  const amount = parseUnits(text, paid.decimals);
  const balance = balances ? (from === 'native' ? balances.native : (balances.assets.get(asset.assetId) ?? 0n)) : null;

  // One quote at a time: a newer input drops a waiting or late one.
  const asked = useRef({ key: '', serial: 0 });
  useEffect(() => {
    if (!chain || amount === null || signing.inFlight) {
      setQuote(null);
      setQuoting(false);
      setQuoteError(null);
      return;
    }
    const key = `${from} ${assetId} ${amount}`;
    const changed = asked.current.key !== key;
    asked.current.key = key;
    const serial = ++asked.current.serial;
    if (changed) setQuote(null);
    setQuoting(changed);
    const timer = setTimeout(
      async () => {
        const native = nativeLocation();
        const other = assetLocation(assetId);
        const [inLoc, outLoc] = from === 'native' ? [native, other] : [other, native];
        try {
          const [out, reserves] = await Promise.all([
            chain.api.apis.AssetConversionApi.quote_price_exact_tokens_for_tokens(inLoc, outLoc, amount, true) as Promise<bigint | undefined>,
            chain.api.apis.AssetConversionApi.get_reserves(native, other) as Promise<[bigint, bigint] | undefined>,
          ]);
          if (serial !== asked.current.serial) return;
          if (out === undefined || !reserves) {
            setQuote(null);
            setQuoteError({ text: 'The pool cannot quote that amount.' });
          } else {
            setQuote(makeQuote(from, amount, out, { native: reserves[0], asset: reserves[1] }, { native: network.native.decimals, asset: asset.decimals }));
            setQuoteError(null);
          }
        } catch (e) {
          if (serial === asked.current.serial) setQuoteError(quoteFailure(e));
        }
        if (serial === asked.current.serial) setQuoting(false);
      },
      changed ? QUOTE_DELAY_MS : 0,
    );
    return () => clearTimeout(timer);
    // A new block asks again at once; a new amount or side after a pause.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chain, from, assetId, amount, block?.hash, signing.inFlight]);

  const callKey = quote ? `${from} ${assetId} ${quote.amountIn} ${quote.minOut}` : '';
  const tx = useMemo<Transaction | null>(() => {
    if (!chain || !quote || !address) return null;
    const native = nativeLocation();
    const other = assetLocation(assetId);
    return chain.api.tx.AssetConversion.swap_exact_tokens_for_tokens({
      path: from === 'native' ? [native, other] : [other, native],
      amount_in: quote.amountIn,
      amount_out_min: quote.minOut,
      send_to: address,
      keep_alive: true,
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chain, callKey, address]);
  const fee = useFee(chain, tx, callKey, address, block?.hash);
  const inAsset = feeGoesToAsset(fee, balances?.native ?? 0n, amount ?? 0n, from === 'native');
  const max = balance !== null ? maxAmount(balance, fee, from === 'native') : null;
  const button = swapButton({ signable, amount, balance, quoting, quote, ticked, inFlight: signing.inFlight, fromSymbol: paid.symbol, toSymbol: got.symbol });

  const swap = async () => {
    if (!tx || !quote) return;
    const last = await signing.sign({ plugin: 'swap', chain: network.id, tx, ...(inAsset ? { feeAsset: assetLocation(assetId) } : {}) });
    if (last.stage !== 'final') return;
    const executed = last.events.find((e) => e.type === 'AssetConversion' && e.value.type === 'SwapExecuted')?.value.value as { amount_out?: bigint } | undefined;
    addHistory({
      kind: 'swap',
      net: network.id,
      at: new Date().toISOString(),
      from: from === 'native' ? 'native' : 'qusd',
      amountIn: formatUnits(quote.amountIn, paid.decimals),
      amountOut: formatUnits(executed?.amount_out ?? quote.amountOut, got.decimals),
      block: last.block,
      index: last.index,
      ...(assetId !== network.qusd.assetId ? { asset: assetId } : {}),
    });
    onHistory();
    setText('');
    setTicked(false);
    wallet.reload();
  };

  const locked = signing.inFlight;
  const level = quote ? impactLevel(quote.impact) : null;
  const price = quote?.pool.price ?? 0;
  const showReversed = reversed !== (from === 'qusd');
  return (
    <Card className="swap-swap">
      <h2>Swap</h2>
      <div className="swap-actions" role="group" aria-label="What you pay">
        <Button variant={from === 'native' ? 'primary' : 'secondary'} disabled={locked} onClick={() => setFrom('native')}>
          Pay {network.native.symbol}
        </Button>
        <Button variant={from === 'qusd' ? 'primary' : 'secondary'} disabled={locked} onClick={() => setFrom('qusd')}>
          Pay {asset.symbol}
        </Button>
        {network.assets.length > 1 &&
          network.assets.map((a) => (
            <Button key={a.assetId} variant="quiet" disabled={locked} aria-pressed={a.assetId === assetId} onClick={() => setAssetId(a.assetId)}>
              {a.symbol}
            </Button>
          ))}
      </div>
      <Field label={`You pay (${paid.symbol})`}>
        <input className={inputClass} value={text} inputMode="decimal" disabled={locked} onChange={(e) => setText(e.target.value)} />
      </Field>
      {max !== null && (
        <Button variant="quiet" disabled={locked} onClick={() => setText(plainUnits(max, paid.decimals))}>
          Max
        </Button>
      )}
      {quoteError && (
        <>
          <Notice tone="danger">{quoteError.text}</Notice>
          <Details text={quoteError.detail} />
        </>
      )}
      {quote && (
        <div className="swap-quote">
          <p>
            You get {formatUnits(quote.amountOut, got.decimals)} {got.symbol}{' '}
            {level && <Status tone={BADGE[level][0]}>{`${BADGE[level][1]} ${impactText(quote.impact)}`}</Status>}
          </p>
          <Button variant="quiet" onClick={() => setReversed(!reversed)}>
            {showReversed
              ? `1 ${asset.symbol} = ${price > 0 ? (1 / price).toFixed(4) : '0'} ${network.native.symbol}`
              : `1 ${network.native.symbol} = ${price.toFixed(4)} ${asset.symbol}`}
          </Button>
          <dl className="kit-facts">
            <dt>Moves the pool's price by</dt>
            <dd>{impactText(quote.impact)}, plus the pool's 0.3% fee</dd>
            <dt>You get at least</dt>
            <dd>
              {formatUnits(quote.minOut, got.decimals)} {got.symbol} (1% leeway)
            </dd>
            <dt>Network fee</dt>
            <dd>{feeLine(fee, network, inAsset).replace(network.qusd.symbol, asset.symbol)}</dd>
            <dt>The pool holds</dt>
            <dd>
              {formatUnits(quote.pool.native, network.native.decimals, 2)} {network.native.symbol} and {formatUnits(quote.pool.asset, asset.decimals, 2)} {asset.symbol}
            </dd>
          </dl>
          <p className="swap-foot">The price is whatever the pool holds, so a bigger trade moves it further. For a bigger trade at a price members set, use Exchange.</p>
          {quote.impact >= IMPACT_DANGER && (
            <>
              <Notice tone="danger">
                This trade moves the pool's price by {impactText(quote.impact)}, so you get noticeably less than the going rate. A smaller amount, or Exchange, may get you a better price.
              </Notice>
              <label className="swap-check">
                <input type="checkbox" checked={ticked} disabled={locked} onChange={(e) => setTicked(e.target.checked)} />I understand, swap anyway
              </label>
            </>
          )}
        </div>
      )}
      <Button variant="primary" disabled={!button.enabled || !tx} busy={locked} onClick={swap}>
        {button.text}
      </Button>
      <SigningProgress stage={signing.stage} done="Swapped" network={network} />
    </Card>
  );
}
