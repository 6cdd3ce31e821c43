import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { fakeBridge } from '../../src/test/fakeBridge';
import type { ExchangeStatus, User } from './engine';
import { ExchangePanel } from './ExchangePanel';

const status = (over: Partial<ExchangeStatus>): ExchangeStatus => ({
  enabled: true, phase: 'ready', version: '1.0.1', network: 'testnet', fetchedBytes: null, fetchTotal: null, error: null, ...over,
});

function user(approved: number, lotsize = 100_000_000): User {
  const unit = (u: string, f: number) => ({ conventional: { unit: u, conversionFactor: f } });
  return {
    assets: {
      434: { unitInfo: unit('KSM', 1e8), wallet: { address: 'addr-1', synced: false, balance: { available: 250_000_000, locked: 10_000_000, contractlocked: 5_000_000 } } },
      434001: { token: true, unitInfo: unit('qUSD', 1e6), wallet: { address: 'addr-1', synced: true, balance: { available: 7_000_000, locked: 0, contractlocked: 0 }, approved: { 1: approved } } },
    },
    exchanges: {
      'm.test:7232': {
        host: 'm.test:7232',
        auth: { effectiveTier: 1 },
        markets: { ksm_qusd: { name: 'ksm_qusd', baseid: 434, quoteid: 434001, lotsize, ratestep: 1000, orders: [] } },
      },
    },
  };
}

let bridge: ReturnType<typeof fakeBridge> | undefined;
afterEach(() => bridge?.remove());

function engine(record: ExchangeStatus, account: User | null = null) {
  bridge = fakeBridge((cmd, args) => {
    if (cmd === 'exchange_status') return record;
    if (cmd === 'exchange_book') return { sells: [{ rate: 5.2, qty: 1 }], buys: [] };
    if (cmd === 'exchange_api') {
      if (args.path === '/user') return account;
      if (args.path === '/orders') return { ok: true, orders: [] };
      return { ok: true };
    }
    if (cmd === 'exchange_set_enabled') throw "the exchange isn't ready yet";
  });
  render(<ExchangePanel />);
}

describe('the exchange screen by phase', () => {
  it.each([
    [status({ enabled: false, phase: 'off' }), 'Switch on the exchange'],
    [status({ phase: 'fetching', fetchedBytes: 12_900_000, fetchTotal: 40_000_000 }), 'Fetching the exchange engine (12 of 40 MB)'],
    // No size until the size is known.
    [status({ phase: 'fetching' }), 'Fetching the exchange engine'],
    [status({ phase: 'fetching', fetchedBytes: 0, fetchTotal: 0 }), 'Fetching the exchange engine'],
    [status({ phase: 'starting' }), 'Starting the exchange engine'],
  ])('%j', async (record, text) => {
    engine(record);
    await screen.findByText(text);
    expect(document.body.textContent).not.toMatch(/0 of 0 MB/);
  });

  // A failure leads with what failed in our words, with Try again; the back
  // end's own words, plain or not, stay behind Details.
  it.each([
    [null, 'The exchange engine hit a problem. Try again, or switch it off.'],
    [
      "couldn't reach 127.0.0.1:47801 for the exchange engine: OpenSSL/3.0.19: error:0A00010B:SSL routines::wrong version number",
      "Couldn't download the exchange engine. Check your connection, then try again.",
    ],
    ["the signature isn't a minisign signature", "The download of the exchange engine didn't pass this app's checks, so nothing was installed. Try again later."],
    ['the exchange manifest names an odd version', "The download of the exchange engine didn't pass this app's checks, so nothing was installed. Try again later."],
    ["the exchange engine's signature does not match Ostravine's key", "The download of the exchange engine didn't pass this app's checks, so nothing was installed. Try again later."],
    ['the download is larger than 512 MiB', 'The download of the exchange engine was larger than this app takes, so nothing was installed. Try again later.'],
    [
      "couldn't read the exchange manifest: the service sent more than this app reads (over 1 MiB)",
      'The download of the exchange engine was larger than this app takes, so nothing was installed. Try again later.',
    ],
    [
      'the program unpacks to more than 512 MiB, more than this app takes for a program',
      'The download of the exchange engine was larger than this app takes, so nothing was installed. Try again later.',
    ],
    [
      'the exchange engine on offer was signed no later than the release installed now, so it isn\'t newer',
      "The download of the exchange engine didn't pass this app's checks, so nothing was installed. Try again later.",
    ],
    ['no exchange engine for linux-x86_64 yet', 'There is no exchange engine for this computer yet.'],
    [
      'the exchange engine stopped (signal: 6 (SIGABRT)): [ERR] version mismatch',
      'The exchange engine keeps stopping. Try again, and if it stops again, switch it off.',
    ],
    ["the exchange engine wouldn't start: Permission denied", "The exchange engine couldn't start on this computer. Try again, or switch it off."],
    [
      "the exchange engine's answer about its set-up couldn't be read: <html>",
      "The exchange engine sent an answer this app can't read. Try again, or switch it off.",
    ],
    ['couldn\'t open the exchange engine: "wrong password"', "The exchange engine didn't let this app sign in. Try again, or switch it off."],
  ])('%s', async (error, lead) => {
    engine(status({ phase: 'error', error }));
    await screen.findByText(lead);
    expect(['Try again', 'Switch off'].map((name) => !!screen.getByRole('button', { name }))).toEqual([true, true]);
    const details = document.querySelector('.kit-details');
    expect(details?.textContent ?? null).toBe(error ? `Details${error}` : null);
    expect((details as HTMLDetailsElement | null)?.open ?? false).toBe(false);
  });

  it('shows a refused switch in place', async () => {
    engine(status({ enabled: false, phase: 'off' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Switch on' }));
    await screen.findByText("the exchange isn't ready yet");
  });
});

describe('the order form', () => {
  const card = async () => within((await screen.findByText('KSM for qUSD')).closest('.exchange-market') as HTMLElement);

  it('asks for the token approval before a buy and waits while it is pending; a sell never asks', async () => {
    engine(status({}), user(1));
    const market = await card();
    market.getByText('Waiting for the network to confirm your permission');
    expect(market.queryByRole('button', { name: /^Buy \d/ })).toBeNull();
    fireEvent.click(market.getByRole('button', { name: 'Sell KSM' }));
    market.getByRole('button', { name: 'Sell 1 KSM' });
    expect(market.queryByText('Waiting for the network to confirm your permission')).toBeNull();
  });

  it('places whole lots at a stepped rate once approved', async () => {
    engine(status({}), user(0));
    const market = await card();
    screen.getByText('2.5 KSM');
    screen.getByText('0.15 held in open trades');
    screen.getByText('catching up');
    const amount = market.getByLabelText(/^Amount \(KSM\)/);
    fireEvent.change(market.getByLabelText('Price (qUSD per KSM)'), { target: { value: '5.0004' } });
    fireEvent.change(amount, { target: { value: '0.5' } });
    expect((market.getByRole('button', { name: 'Buy 0 KSM' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(amount, { target: { value: '2.7' } });
    fireEvent.click(market.getByRole('button', { name: 'Buy 2 KSM for 10 qUSD' }));
    const trade = await waitFor(() => bridge!.of('exchange_api').find((a) => a.path === '/trade') ?? Promise.reject(new Error('no trade yet')));
    expect(trade).toEqual({
      method: 'POST',
      path: '/trade',
      body: { order: { host: 'm.test:7232', isLimit: true, sell: false, base: 434, quote: 434001, qty: 200_000_000, rate: 5_000_000, tifnow: false, options: {} } },
    });
  });

  // The amount typed, the button and the order placed are one quantity, whatever the lot.
  it.each([
    // lot (KSM), amount typed, button, quantity placed (atoms), says it isn't whole lots
    [0.1, '2', 'Buy 2 KSM for 20 qUSD', 200_000_000, false],
    [0.1, '0.3', 'Buy 0.3 KSM for 3 qUSD', 30_000_000, false],
    [0.1, '0.35', 'Buy 0.3 KSM for 3 qUSD', 30_000_000, true],
    [1, '2', 'Buy 2 KSM for 20 qUSD', 200_000_000, false],
    [1, '2.7', 'Buy 2 KSM for 20 qUSD', 200_000_000, true],
    [10, '20', 'Buy 20 KSM for 200 qUSD', 2_000_000_000, false],
    [10, '25', 'Buy 20 KSM for 200 qUSD', 2_000_000_000, true],
  ])('with lots of %f KSM, %j reads %j and places %i', async (lot, typed, button, qty, partial) => {
    engine(status({}), user(0, lot * 100_000_000));
    const market = await card();
    market.getByText(`In whole lots of ${lot} KSM.`);
    fireEvent.change(market.getByLabelText('Price (qUSD per KSM)'), { target: { value: '10' } });
    fireEvent.change(market.getByLabelText(/^Amount \(KSM\)/), { target: { value: typed } });
    expect(market.queryByText(/isn't a whole number of lots/) !== null).toBe(partial);
    fireEvent.click(market.getByRole('button', { name: button }));
    const trade = await waitFor(() => bridge!.of('exchange_api').find((a) => a.path === '/trade') ?? Promise.reject(new Error('no trade yet')));
    expect((trade.body as { order: { qty: number } }).order.qty).toBe(qty);
  });

  it('keeps the button off below one lot and says why', async () => {
    engine(status({}), user(0, 1_000_000_000));
    const market = await card();
    fireEvent.change(market.getByLabelText('Price (qUSD per KSM)'), { target: { value: '10' } });
    fireEvent.change(market.getByLabelText(/^Amount \(KSM\)/), { target: { value: '9.99' } });
    market.getByText('That is less than one lot of 10 KSM.');
    expect((market.getByRole('button', { name: 'Buy 0 KSM' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('an engine that answers oddly', () => {
  it('shows what it can, says what it does not know, and never shows NaN or undefined', async () => {
    const odd = user(0);
    odd.assets![434].wallet!.balance = {} as never;
    (odd.exchanges!['m.test:7232'].markets as Record<string, unknown>).broken = { name: 'broken', baseid: 434 };
    bridge = fakeBridge((cmd, args) => {
      if (cmd === 'exchange_status') return status({});
      if (cmd === 'exchange_book') return '{"sells":[{"rate":5';
      if (cmd === 'exchange_api') return args.path === '/user' ? odd : { ok: true, orders: 'none' };
    });
    render(<ExchangePanel />);
    await screen.findByText('KSM balance unknown');
    await screen.findByText("The exchange engine sent an answer this screen can't read. Try again in a moment.");
    expect(document.querySelectorAll('.exchange-market')).toHaveLength(1);
    expect(document.body.textContent).not.toMatch(/NaN|undefined|null/);
  });
});
