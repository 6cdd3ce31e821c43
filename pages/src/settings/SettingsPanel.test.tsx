import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { SkinProvider } from '../look/SkinProvider';
import { skinPresets } from '../look/skin';
import { encodeSkin } from '../look/skinCode';
import { SettingsPanel } from './SettingsPanel';

function renderSettings() {
  render(
    <SkinProvider>
      <SettingsPanel />
    </SkinProvider>,
  );
}

const chosen = () => screen.getAllByRole('button', { pressed: true }).map((b) => b.textContent);
const storedSkin = () => JSON.parse(window.localStorage.getItem('vantle.skin.v1') ?? 'null');

describe('settings: appearance', () => {
  it('offers the brand skin then the presets, marks the current one and sets a click', () => {
    renderSettings();
    const labels = [...document.querySelectorAll('.skin-choice')].map((b) => b.textContent);
    expect(labels).toEqual(['Ostravine', 'Default', 'Dusk', 'Terminal', 'Ember', 'Ocean']);
    expect(chosen()).toEqual(['Ostravine']);
    fireEvent.click(screen.getByRole('button', { name: 'Ocean' }));
    expect(chosen()).toEqual(['Ocean']);
    expect(document.documentElement.style.getPropertyValue('--radius')).toBe('14px');
    fireEvent.click(screen.getByRole('button', { name: 'Reset to Ostravine' }));
    expect(chosen()).toEqual(['Default']);
    expect(storedSkin().radius).toBeNull();
  });

  it('a pasted code that does not decode says so until the field changes; a good one applies', () => {
    renderSettings();
    const field = screen.getByLabelText('Paste a code');
    fireEvent.change(field, { target: { value: 'tovrin-skin:{"logo":"javascript:alert(1)"}' } });
    fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    screen.getByText("That code didn't work. Was it copied in full?");
    fireEvent.change(field, { target: { value: encodeSkin(skinPresets[2].skin) } });
    expect(screen.queryByText("That code didn't work. Was it copied in full?")).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    expect(chosen()).toEqual(['Terminal']);
  });
});

describe('settings: passwords', () => {
  it.each([
    { name: '9lives', value: 'x', message: true, enabled: false },
    { name: `A${'b'.repeat(64)}`, value: 'x', message: true, enabled: false },
    { name: `A${'b.-_1'.repeat(12)}xyz`, value: 'x', message: false, enabled: true },
    { name: 'TOKEN', value: '', message: false, enabled: false },
  ])('name $name with value "$value": save enabled $enabled', ({ name, value, message, enabled }) => {
    renderSettings();
    fireEvent.change(screen.getByLabelText(/^Name/, { selector: 'input:not([placeholder])' }), { target: { value: name } });
    fireEvent.change(screen.getByLabelText(/^Password or key/), { target: { value } });
    const save = screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement;
    expect(save.disabled).toBe(!enabled);
    expect(!!screen.queryByText('Use letters, numbers, dots, dashes or underscores, starting with a letter.')).toBe(message);
  });

  it('saves outside the desktop shell in memory, lists the name and offers Replace for it', async () => {
    renderSettings();
    screen.getByText(/A browser has no locked store/);
    fireEvent.change(screen.getByLabelText(/^Name/, { selector: 'input:not([placeholder])' }), { target: { value: 'OPENAI_KEY' } });
    fireEvent.change(screen.getByLabelText(/^Password or key/), { target: { value: 'sk-1' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByText('Saved OPENAI_KEY.');
    expect(screen.getByTitle('Remove OPENAI_KEY')).toBeTruthy();
    fireEvent.change(screen.getByLabelText(/^Name/, { selector: 'input:not([placeholder])' }), { target: { value: 'OPENAI_KEY' } });
    expect(screen.getByRole('button', { name: 'Replace' })).toBeTruthy();

    // Removing asks in the app's own confirmation, never the browser's.
    const nativeConfirm = vi.spyOn(window, 'confirm');
    fireEvent.click(screen.getByTitle('Remove OPENAI_KEY'));
    const ask = screen.getByRole('dialog', { name: 'Remove OPENAI_KEY from this computer?' });
    fireEvent.click(within(ask).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByTitle('Remove OPENAI_KEY')).toBeTruthy();
    fireEvent.click(screen.getByTitle('Remove OPENAI_KEY'));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Remove' }));
    await waitFor(() => expect(screen.queryByTitle('Remove OPENAI_KEY')).toBeNull());
    expect(nativeConfirm).not.toHaveBeenCalled();
  });
});
