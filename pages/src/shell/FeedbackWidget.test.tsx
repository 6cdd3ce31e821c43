import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { emptyIdentity } from '../identity/identity';
import { allPlugins, coreModules } from '../registry/registry';
import type { VantleModule } from '../registry/types';
import { useFakeServices } from '../test/fakeServices';
import { Modal } from '../kit';
import { FeedbackWidget } from './FeedbackWidget';

const fake = useFakeServices();
const control = fake.control;

const swap = allPlugins.find((p) => p.id === 'swap')!;

/** Opens the card; its code loads on the first press. */
async function openCard(module: VantleModule = swap) {
  render(<FeedbackWidget module={module} identity={{ ...emptyIdentity, handle: 'ada' }} base={fake.base} />);
  fireEvent.click(screen.getByRole('button', { name: 'Suggest' }));
  return (await screen.findByPlaceholderText(`What would make ${module.title} better?`, undefined, { timeout: 20000 })) as HTMLTextAreaElement;
}

describe('feedback', () => {
  it('a failed post keeps the text and says so; the next one goes through', async () => {
    await control('reset', {});
    await control('script', { path: '/api/vantle/feedback', status: 500, body: { error: 'down' }, times: 1 });
    const text = await openCard();
    expect(screen.getByText(/Swap is in the lab/)).toBeTruthy();
    fireEvent.click(screen.getByRole('radio', { name: 'Bug' }));
    fireEvent.change(text, { target: { value: '  The fee line is cut off  ' } });
    fireEvent.keyDown(text, { key: 'Enter', ctrlKey: true });
    await screen.findByText("Couldn't send. Check your connection and try again.");
    expect(text.value).toBe('  The fee line is cut off  ');

    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    await screen.findByText('Sent. Thank you.');
    expect(text.value).toBe('');
    const log = await control('log');
    expect(log).toHaveLength(2);
    expect(log[1].headers['content-type']).toBe('application/json');
    expect(log[1].body).toMatchObject({
      plugin: 'swap',
      pluginTitle: 'Swap',
      kind: 'bug',
      text: 'The fee line is cut off',
      instance: { slug: 'ostravine', name: 'Ostravine' },
      from: 'ada',
      fromDid: null,
      version: 'web',
    });
    expect(typeof log[1].body.ua).toBe('string');
  });

  it('a network failure is shown the same way', async () => {
    const text = await openCard(coreModules.find((m) => m.id === 'notes')!);
    await act(async () => {
      await fake.stop();
    });
    fireEvent.change(text, { target: { value: 'Tags please' } });
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    await waitFor(() => screen.getByText("Couldn't send. Check your connection and try again."));
    expect(text.value).toBe('Tags please');
    await fake.start();
  });

  it('does not send blank text', async () => {
    const text = await openCard();
    fireEvent.change(text, { target: { value: '   ' } });
    expect((screen.getByRole('button', { name: 'Send' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('takes the cursor, closes on Escape and gives the focus back to Suggest; a modal above takes Escape first', async () => {
    const text = await openCard();
    expect(document.activeElement).toBe(text);
    const { unmount } = render(<Modal title="Plugins" onClose={() => unmount()} />);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Plugins' })).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Suggest a change' })).toBeTruthy();
    expect(document.activeElement).toBe(text);

    fireEvent.change(text, { target: { value: 'Half a thought' } });
    fireEvent.keyDown(text, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Suggest a change' })).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Suggest' }));

    // Opened again, the words are still there.
    fireEvent.click(screen.getByRole('button', { name: 'Suggest' }));
    expect(((await screen.findByPlaceholderText('What would make Swap better?')) as HTMLTextAreaElement).value).toBe('Half a thought');
  });
});
