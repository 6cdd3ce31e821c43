import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { readWords, storedPublicKey } from '../../src/plugin-api';
import { AccountSetup } from './AccountSetup';

const slow = { timeout: 15000 };
const dev = 'bottom drive obey lake curtain smoke basket hold race lonely fit walk';

describe('making and restoring the swap account', () => {
  it('shows twelve new words, and saves them only once the member has written them down', async () => {
    render(<AccountSetup />);
    fireEvent.click(screen.getByRole('button', { name: 'Make an account' }));
    await waitFor(() => expect(screen.getAllByRole('listitem')).toHaveLength(12), slow);
    const words = screen.getAllByRole('listitem').map((li) => li.textContent);
    const done = screen.getByRole('button', { name: 'Done' }) as HTMLButtonElement;
    expect(done.disabled).toBe(true);
    fireEvent.click(screen.getByLabelText('I have written them down'));
    fireEvent.click(done);
    await waitFor(() => expect(storedPublicKey()).toMatch(/^[0-9a-f]{64}$/), slow);
    expect(await readWords()).toBe(words.join(' '));
    expect(Object.values({ ...window.localStorage }).join(' ')).not.toContain(words[0]);
  });

  it('restores from words, and says so while they make no key', async () => {
    render(<AccountSetup />);
    fireEvent.click(screen.getByRole('button', { name: 'I have recovery words' }));
    const field = screen.getByLabelText(/Recovery words/);
    fireEvent.change(field, { target: { value: dev.replace('walk', 'wall') } });
    await screen.findByText("Those words don't make a valid key yet.", undefined, slow);
    expect((screen.getByRole('button', { name: 'Restore' }) as HTMLButtonElement).disabled).toBe(true);

    fireEvent.change(field, { target: { value: ` ${dev.toUpperCase()} ` } });
    await waitFor(() => expect((screen.getByRole('button', { name: 'Restore' }) as HTMLButtonElement).disabled).toBe(false), slow);
    fireEvent.click(screen.getByRole('button', { name: 'Restore' }));
    await waitFor(() => expect(storedPublicKey()).toBe('46ebddef8cd9bb167dc30878d7113b7e168e6f0646beffd77d69d39bad76b47a'), slow);
    expect(await readWords()).toBe(dev);
  });
});
