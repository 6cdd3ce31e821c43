import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { assetHubRuntime, type Runtime } from '../test/assetHubRuntime';
import { saveWords } from './account';
import { answerPending, pendingSignature, type SignRequest, type SigningStage } from './pending';
import { signAndSubmit } from './signing';
import { SigningDialog } from './SigningDialog';

// The chain client stands in for a chain with the real runtime's calls: call
// bytes go through the real codec, fees and the watch are scripted per test.
const chain = vi.hoisted(() => ({
  fee: async (): Promise<bigint> => 1_234_567_890n,
  watch: [] as unknown[],
  submitted: 0,
}));
let runtime: Runtime;

vi.mock('./client', () => ({
  chainClient: async () => ({
    net: 'paseo',
    client: {},
    api: {
      txFromCallData: async (bytes: Uint8Array) => fakeTx(runtime.decodeCall(bytes)),
      query: { Assets: { Metadata: { getValue: async () => undefined } } },
    },
  }),
  chainProperties: async () => ({ tokenSymbol: 'PAS', tokenDecimals: 10, ss58Format: 0 }),
  estimateFee: (_chain: unknown, tx: { getEstimatedFees(): Promise<bigint> }) => tx.getEstimatedFees(),
}));

function fakeTx(call: unknown) {
  const bytes = runtime.encodeCall(call);
  return {
    decodedCall: call,
    getEncodedData: async () => bytes,
    getEstimatedFees: () => chain.fee(),
    createSubmitAndWatch: () => ({
      subscribe(o: { next(e: unknown): void; complete(): void }) {
        chain.submitted++;
        queueMicrotask(() => {
          chain.watch.forEach((e) => o.next(e));
          o.complete();
        });
        return { unsubscribe() {} };
      },
    }),
  };
}

const dev = 'bottom drive obey lake curtain smoke basket hold race lonely fit walk';
const modules: Record<string, { title: string; signs?: string[] }> = {
  swap: { title: 'Swap', signs: ['paseo', 'kusama'] },
  onchain: { title: 'On chain', signs: ['paseo'] },
  quiet: { title: 'Quiet' },
};
const findModule = (id: string) => modules[id];

const call = (pallet: string, name: string, value: unknown = {}) => ({ type: pallet, value: { type: name, value } });
const remark = (text: string) => call('System', 'remark', { remark: new TextEncoder().encode(text) });
const request = (built: unknown, extra: Partial<SignRequest> = {}): SignRequest =>
  ({ plugin: 'swap', chain: 'paseo', tx: fakeTx(built), ...extra }) as unknown as SignRequest;

const block = { hash: '0xabc', number: 42, index: 1 };
const finalOk = [
  { type: 'broadcasted', txHash: '0x1' },
  { type: 'inBestBlock', txHash: '0x1', ok: true, events: [], block },
  { type: 'finalized', txHash: '0x1', ok: true, events: [{ type: 'System', value: { type: 'ExtrinsicSuccess' } }], block },
];

// Reading a call loads the pipeline on first use; give busy machines time.
const slow = { timeout: 15000 };
const signButton = () => screen.getByRole('button', { name: 'Sign and send' }) as HTMLButtonElement;

beforeAll(() => {
  runtime = assetHubRuntime();
});

beforeEach(async () => {
  chain.fee = async () => 1_234_567_890n;
  chain.watch = finalOk;
  chain.submitted = 0;
  await saveWords(dev);
});

// A test that fails half-way must not leave the queue waiting for the next.
afterEach(() => {
  const left = pendingSignature();
  if (left) answerPending(left.id, false);
});

describe('the signing pipeline', () => {
  it.each([
    ['a module that is not installed', { plugin: 'ghost' }, 'No plugin called ghost is installed.'],
    ['a chain the module never named', { plugin: 'quiet' }, "Quiet didn't say it signs on Asset Hub, test network, so the app won't sign for it there."],
    ['a real-money chain', { chain: 'kusama' }, 'Signing on Asset Hub (KSM) is switched off in this build. Only the test network can be signed on for now.'],
  ])('refuses %s without showing the dialog', async (_, extra, reason) => {
    render(<SigningDialog findModule={findModule} />);
    const stages: SigningStage[] = [];
    const last = await signAndSubmit(request(remark('x'), extra), (s) => stages.push(s));
    expect(last).toEqual({ stage: 'failed', reason });
    expect(stages).toEqual([last]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('asks for an account first', async () => {
    window.localStorage.clear();
    render(<SigningDialog findModule={findModule} />);
    expect(await signAndSubmit(request(remark('x')))).toEqual({
      stage: 'failed',
      reason: "There's no account on this computer yet. Make one, or restore it from your words.",
    });
  });

  it('serves two requests one after the other, each read from its own call', async () => {
    render(<SigningDialog findModule={findModule} />);
    const stages: string[] = [];
    const first = signAndSubmit(request(remark('first'), { why: 'Testing the queue.' }), (s) => stages.push(`1 ${s.stage}`));
    const second = signAndSubmit(request(remark('second'), { plugin: 'onchain' }), (s) => stages.push(`2 ${s.stage}`));

    await screen.findByText('Write a note on the chain: "first"', undefined, slow);
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
    expect(screen.getByText('Swap asks you to sign')).toBeTruthy();
    expect(screen.getByText('Swap says: Testing the queue.')).toBeTruthy();
    await screen.findByText('0.123456 PAS', undefined, slow);
    expect(screen.getByText('System.remark')).toBeTruthy();
    expect(screen.getByText('12bzRJfh…2m1iZU')).toBeTruthy(); // the account on the chain's own prefix
    expect(stages).toEqual(['1 waiting']);

    fireEvent.click(signButton());
    expect(await first).toEqual({ stage: 'final', block: '0xabc', number: 42, index: 1, events: finalOk[2].events });

    await screen.findByText('Write a note on the chain: "second"', undefined, slow);
    expect(screen.getByText('On chain asks you to sign')).toBeTruthy();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(await second).toEqual({ stage: 'declined' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(stages).toEqual(['1 waiting', '1 signing', '1 sent', '1 in-block', '1 final', '2 waiting', '2 declined']);
    expect(chain.submitted).toBe(1);
  });

  it('holds a dangerous call until the box is ticked, and shows exactly what will be signed', async () => {
    render(<SigningDialog findModule={findModule} />);
    const done = signAndSubmit(request(call('Utility', 'dispatch_as', { as_origin: { type: 'system', value: { type: 'Root' } }, call: remark('as root') })));
    await screen.findByText(/^Utility.dispatch_as: this can move everything/, undefined, slow);
    await screen.findByText('0.123456 PAS', undefined, slow);
    expect(signButton().disabled).toBe(true);
    expect(signButton().dataset.variant).toBe('danger');

    fireEvent.click(screen.getByRole('button', { name: 'Exactly what will be signed' }));
    expect(screen.getByText(/"as_origin"/)).toBeTruthy();
    expect(screen.getByText(/^0x/)).toBeTruthy();

    fireEvent.click(screen.getByLabelText("I've read what this does and I mean it."));
    expect(signButton().disabled).toBe(false);
    fireEvent.click(signButton());
    expect((await done).stage).toBe('final');
  });

  it('will not sign a call the chain refuses to price', async () => {
    chain.fee = async () => {
      throw new Error('Invalid: Payment');
    };
    render(<SigningDialog findModule={findModule} />);
    const done = signAndSubmit(request(remark('x')));
    await screen.findByText("The chain won't price this call: Invalid: Payment. It would probably fail.", undefined, slow);
    expect(signButton().disabled).toBe(true);
    expect(screen.getByText('-')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: "Don't sign" }));
    expect(await done).toEqual({ stage: 'declined' });
  });

  it('tells the chain refusal in plain words, with its block', async () => {
    chain.watch = [
      { type: 'broadcasted', txHash: '0x1' },
      {
        type: 'finalized',
        txHash: '0x1',
        ok: false,
        events: [],
        block,
        dispatchError: { type: 'Module', value: { type: 'Balances', value: { type: 'InsufficientBalance' } } },
      },
    ];
    render(<SigningDialog findModule={findModule} />);
    const done = signAndSubmit(request(call('Balances', 'transfer_keep_alive', { dest: { type: 'Id', value: '5GrwvaEF5zXb26Fz9rcQpDWS57CtERHpNehXCPcNoHGKutQY' }, value: 10n })));
    await waitFor(() => expect(signButton().disabled).toBe(false), slow);
    fireEvent.click(signButton());
    expect(await done).toEqual({ stage: 'failed', reason: 'This account does not hold enough for this and its fee.', block: '0xabc' });
  });

  it('sends nothing when the words on this computer are not the account', async () => {
    window.localStorage.setItem('vantle.swap.account.v1', 'ab'.repeat(32));
    render(<SigningDialog findModule={findModule} />);
    const done = signAndSubmit(request(remark('x')));
    await waitFor(() => expect(signButton().disabled).toBe(false), slow);
    await act(async () => fireEvent.click(signButton()));
    expect(await done).toEqual({ stage: 'failed', reason: "The key on this computer is not this account's. Restore it from your words." });
    expect(chain.submitted).toBe(0);
  });
});
