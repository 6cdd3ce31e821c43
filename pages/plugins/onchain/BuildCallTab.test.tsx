import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { RuntimeInfo } from '../../src/plugin-api';
import { assetHubInfo } from '../../src/test/assetHubRuntime';

let info: RuntimeInfo;
beforeAll(() => {
  info = assetHubInfo();
});

// The console's chain, with the real runtime's description and no network.
const fakeChain = { client: { finalizedBlock$: { subscribe: () => ({ unsubscribe() {} }) } }, api: {} };
vi.mock('../../src/plugin-api', async (original) => ({
  ...(await original<typeof import('../../src/plugin-api')>()),
  chainClient: async () => fakeChain,
  chainProperties: async () => ({ tokenSymbol: 'ROC', tokenDecimals: 12, ss58Format: 2 }),
  runtimeInfo: async () => info,
}));

const { BuildCallTab } = await import('./BuildCallTab');

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe('building a call', () => {
  it('starts with a note, its field and its starting value, and says why a network can only read', async () => {
    render(<BuildCallTab net="kreivo" openModule={() => {}} />);
    await screen.findByText('remark: Bytes');
    expect(JSON.parse((screen.getByRole('textbox') as HTMLTextAreaElement).value)).toEqual({ remark: '0x' });
    expect(screen.getByText(/Calls can only be signed on the test network for now\./)).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Ask to sign' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Call'), { target: { value: 'kill_prefix' } });
    await screen.findByText('subkeys: u32');
    expect(JSON.parse((screen.getByRole('textbox') as HTMLTextAreaElement).value)).toEqual({ prefix: '0x', subkeys: '0' });
  });

  it('sends the member to Swap for an account first', async () => {
    const open = vi.fn();
    render(<BuildCallTab net="paseo" openModule={open} />);
    await screen.findByText('Signing needs an account on this computer. Swap makes one from twelve words you write down.');
    fireEvent.click(screen.getByRole('button', { name: 'Open Swap' }));
    expect(open).toHaveBeenCalledWith('swap');
  });

  it.each([
    ['{"remark": ', /^That isn't valid JSON: /],
    ['{"remark": 5}', /^remark: 0x hex, or text$/],
  ])('says in place what is wrong with %s', async (text, problem) => {
    localStorage.setItem('vantle.swap.account.v1', 'd43593c715fdd31c61141abd04a99fd6822c8558854ccde39a5684e7a56da27d');
    render(<BuildCallTab net="paseo" openModule={() => {}} />);
    const editor = await screen.findByRole('textbox');
    fireEvent.change(editor, { target: { value: text } });
    fireEvent.click(screen.getByRole('button', { name: 'Ask to sign' }));
    expect((await screen.findByRole('alert')).textContent).toMatch(problem);
  });
});
