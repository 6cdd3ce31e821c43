import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emptyIdentity, instance, SLOW_NOTICE_MS } from '../../src/plugin-api';
import { useFakeServices } from '../../src/test/fakeServices';
import { PayPanel } from './PayPanel';
import { PAY_WAIT_MS, payCall, VerificationNeeded } from './payApi';
import { balanceText, entryId, isCard, paymentTitle } from './walletText';
import { brokenOffJson, endlessJson, JSON_TYPE } from '../../src/test/answers';

const fake = useFakeServices();
beforeEach(() => fake.control('reset', {}));

describe('wallet entries', () => {
  it.each([
    [{ balance: '12.30' }, '12.30'],
    [{ balance: 7 }, '7'],
    [{ available: { 'KSM/12': { current: '1.5' }, QUSD: { current: '3' } }, metadata: { default_asset: 'KSM' } }, '1.5 KSM'],
    [{ balance: { EUR: { current: '9' } }, metadata: { default_asset: 'QUSD' } }, '0 QUSD'],
    [{ balance: { 'QUSD/2': { current: '4.20' }, EUR: { current: '9' } } }, '4.20 QUSD'],
    [{ amount: { EUR: { current: '0' }, 'GBP/': { current: '2' } } }, '2 GBP'],
    [{ balance: { EUR: { current: '0' } } }, '0 QUSD'],
    [{ balances: [{ amount: '5', asset: 'EUR' }] }, '5 EUR'],
    [{}, '–'],
  ])('%j reads %s', (entry, text) => {
    expect(balanceText(entry)).toBe(text);
  });

  it('finds identifiers, cards and payment titles', () => {
    expect(entryId({ ledgerId: 'L1', id: 'x' })).toBe('L1');
    expect(entryId({ id: 42 })).toBe('42');
    expect([{ medium: 'VIRTUAL_CARD' }, { type: 'Card' }, { medium: 'account', type: 'card' }, {}].map(isCard)).toEqual([true, true, false, false]);
    expect([{ description: 'Tea', direction: 'OUT' }, { direction: 'IN' }, { status: 'PENDING' }, {}].map(paymentTitle)).toEqual(['Tea', 'IN', 'PENDING', 'Payment']);
  });
});

describe('the payment service', () => {
  it('posts JSON with the session header only when a session is given', async () => {
    await payCall('/api/wallet/balance', { alias: 'ada' }, fake.base, null);
    await fake.control('script', { path: '/api/wallet/balance', status: 200, body: { accounts: [] } });
    await payCall('/api/wallet/balance', { alias: 'ada' }, fake.base, 'tok-1');
    const log = (await fake.control('log')).filter((r: { path: string }) => r.path === '/api/wallet/balance');
    expect(log.map((r: { method: string; body: unknown; headers: Record<string, string> }) => [r.method, r.body, r.headers['x-tovrin-session'], r.headers['content-type'], r.headers.accept])).toEqual([
      ['POST', { alias: 'ada' }, undefined, 'application/json', 'application/json'],
      ['POST', { alias: 'ada' }, 'tok-1', 'application/json', 'application/json'],
    ]);
  });

  it.each([
    [200, { verification: { url: 'https://bank.example/terms' } }, VerificationNeeded, 'verification needed'],
    [403, { verification: { retryable: true }, error: 'checks pending' }, VerificationNeeded, 'checks pending'],
    [200, { error: 'alias taken' }, Error, 'alias taken'],
    [502, {}, Error, 'wallet 502'],
  ])('status %i with %j fails', async (status, body, kind, message) => {
    await fake.control('script', { path: '/api/wallet/init', status, body });
    const error = await payCall('/api/wallet/init', { alias: 'ada' }, fake.base, null).then((): Error | null => null, (e: Error) => e);
    expect(error).toBeInstanceOf(kind);
    expect(error?.message).toBe(message);
  });
});

describe('the pay screen', () => {
  // The screen calls the instance's own address: send it to this test's fake.
  beforeEach(() => {
    const real = globalThis.fetch;
    vi.stubGlobal('fetch', (url: string, init?: RequestInit) => real(String(url).replace(instance.ostravineBase, fake.base), init));
  });
  afterEach(() => vi.unstubAllGlobals());

  const ctx = (userId?: string) => ({ identity: { ...emptyIdentity, userId, handle: 'Ada' }, instance, open() {}, installed: [] });

  it('connects under the alias, creates a wallet, and shows its card, account and payments', async () => {
    render(<PayPanel {...ctx('@ada-e2e')} />);
    screen.getByText('Connect your wallet');
    expect((screen.getByLabelText(/^Alias/) as HTMLInputElement).value).toBe('ada-e2e');
    fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
    await screen.findByText('No wallet yet');
    screen.getByText('Create a wallet for ada-e2e: a pocket for your balance and a card linked to it.');
    fireEvent.click(screen.getByRole('button', { name: 'Create wallet' }));
    await screen.findByText('Everyday');
    screen.getByText('active');
    screen.getByText('Virtual debit');
    screen.getByText('···· 4242 VISA');
    expect(screen.getAllByText('42.50 QUSD')).toHaveLength(2);
    screen.getByRole('button', { name: 'Refresh' });

    fireEvent.click(screen.getByText('Everyday'));
    await screen.findByText('Coffee at the hall');
    screen.getByText('-3.20 QUSD');

    fireEvent.click(screen.getByRole('button', { name: 'Reveal card' }));
    const frame = (await screen.findByTitle('Card details')) as HTMLIFrameElement;
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts allow-same-origin');
    expect(frame.getAttribute('src')).toMatch(/^http:\/\/127\.0\.0\.1:47802\/card-frame\?card=/);
  });

  it.each([
    [{ verification: { url: 'https://bank.example/terms' } }, 'Test Bank, who hold the money behind Tovrin Pay, need you to accept their terms before they open a wallet.'],
    [{ verification: { retryable: true } }, 'Test Bank, who hold the money behind Tovrin Pay, are still setting up your account for their new checks. Nothing was created. Try again later.'],
    [{ verification: { missing: ['address', 'id'] } }, 'Test Bank need more checks before they open a wallet (address, id). Nothing was created.'],
    [{ verification: {} }, 'Test Bank need more checks before they open a wallet (verification). Nothing was created.'],
  ])('a wallet the provider holds back: %j', async (answer, text) => {
    await fake.control('script', { path: '/api/wallet/init', status: 200, body: answer });
    render(<PayPanel {...ctx('bo')} />);
    fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Create wallet' }));
    await screen.findByText((_, el) => el?.tagName === 'P' && !!el.textContent?.startsWith(text));
    if ('url' in answer.verification) screen.getByRole('link', { name: "Accept Test Bank's terms" });
  });

  it.each([
    ['a cut body', '{"accounts":[{"urn":"acc-1","metadata":{"na'],
    ['an error page sent as success', '<html><body>upstream</body></html>'],
    ['an answer without accounts', '{"ok":true}'],
  ])('never offers to create a wallet on %s', async (_name, body) => {
    vi.stubGlobal('fetch', () => Promise.resolve(new Response(body, { status: 200 })));
    render(<PayPanel {...ctx('di')} />);
    fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
    await screen.findByText("Tovrin Pay: its answer couldn't be read. Try again in a moment.");
    expect(screen.queryByText('No wallet yet')).toBeNull();
  });

  it.each([
    ['more than this app reads', endlessJson, 'it sent more than this app reads.'],
    [
      'a body broken off',
      () => brokenOffJson('{"accounts":'),
      'it broke off its answer.',
    ],
    ['a request to slow down', () => new Response('{"error":"Too Many Requests"}', { status: 429, headers: JSON_TYPE }), 'it asks this app to slow down.'],
    ['good JSON sent as plain text', () => new Response('{"accounts":[]}', { headers: { 'Content-Type': 'text/plain' } }), "its answer couldn't be read."],
  ])('says so when Tovrin Pay sends %s', async (_name, answer, words) => {
    vi.stubGlobal('fetch', () => Promise.resolve(answer()));
    render(<PayPanel {...ctx('ka')} />);
    fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
    await screen.findByText(`Tovrin Pay: ${words} Try again in a moment.`);
    expect(screen.queryByText('No wallet yet')).toBeNull();
  });

  it('shows entries and payments with odd fields as what it can, never throwing', async () => {
    vi.stubGlobal('fetch', (url: string) =>
      Promise.resolve(
        new Response(
          JSON.stringify(
            String(url).endsWith('/transactions')
              ? { transactions: [{ description: { text: 'odd' }, amount: { v: 1 }, currency: 'QUSD' }, 'x'] }
              : { accounts: [null, 'x', { urn: 'c-1', medium: 'card', details: { card_status: 7, card_last_four: { n: 1 } }, balances: [{ amount: {} }] }] },
          ),
          { headers: JSON_TYPE },
        ),
      ),
    );
    render(<PayPanel {...ctx('ed')} />);
    fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
    await screen.findByText('Tovrin Card');
    screen.getByText('7');
    fireEvent.click(screen.getByText('Tovrin Card'));
    await screen.findByText('QUSD');
    screen.getByText('Payment');
    expect(document.body.textContent).not.toMatch(/undefined|\[object|NaN/);
  });

  it('says while Tovrin Pay is slow that it is still trying, and gives up at its limit', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('fetch', (_url: string, init?: RequestInit) => new Promise((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))));
    try {
      render(<PayPanel {...ctx('fa')} />);
      fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
      await act(() => vi.advanceTimersByTimeAsync(SLOW_NOTICE_MS));
      screen.getByText('Tovrin Pay is slow to answer. Still trying…');
      await act(() => vi.advanceTimersByTimeAsync(PAY_WAIT_MS - SLOW_NOTICE_MS));
      screen.getByText('Tovrin Pay: could not reach Tovrin Pay');
      expect(screen.queryByText(/slow to answer/)).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('says when Tovrin Pay can’t be reached', async () => {
    vi.stubGlobal('fetch', () => Promise.reject(new TypeError('Load failed')));
    render(<PayPanel {...ctx('cy')} />);
    fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
    await screen.findByText('Tovrin Pay: could not reach Tovrin Pay');
  });
});
