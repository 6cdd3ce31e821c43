// The member's passwords for other services: values in the secret store,
// names (never values) in local storage so the settings can list them.
import { inDesktopShell } from '../backend';
import { readJson, writeJson } from '../edition/storage';
import { deleteSecret, isProgramSecretName, saveSecret } from './secrets';

export interface SavedSecret {
  name: string;
  note?: string;
  savedAt: string;
}

export const PASSWORD_NAME = /^[A-Za-z][A-Za-z0-9_.-]{0,63}$/;
export const BAD_NAME = 'Use letters, numbers, dots, dashes or underscores, starting with a letter.';
export const PROGRAM_NAME = "That name is kept for this app's own keys. Choose another name.";
const KEY = 'vantle.secrets.v1';

let inMemory: SavedSecret[] = [];

function isSaved(v: unknown): v is SavedSecret {
  return !!v && typeof v === 'object' && typeof (v as SavedSecret).name === 'string';
}

export function savedPasswords(): SavedSecret[] {
  if (!inDesktopShell()) return inMemory;
  const stored = readJson(KEY);
  return Array.isArray(stored) ? stored.filter(isSaved) : [];
}

function store(list: SavedSecret[]): void {
  const sorted = [...list].sort((a, b) => a.name.localeCompare(b.name));
  if (inDesktopShell()) writeJson(KEY, sorted);
  else inMemory = sorted;
  window.dispatchEvent(new Event('vantle:secrets'));
}

export async function savePassword(name: string, value: string, note = ''): Promise<void> {
  if (!PASSWORD_NAME.test(name)) throw new Error(BAD_NAME);
  if (isProgramSecretName(name)) throw new Error(PROGRAM_NAME);
  if (!value) throw new Error('There is no value to save.');
  await saveSecret(name, value);
  const trimmed = note.trim();
  const entry: SavedSecret = { name, savedAt: new Date().toISOString(), ...(trimmed ? { note: trimmed } : {}) };
  store([...savedPasswords().filter((s) => s.name !== name), entry]);
}

export async function removePassword(name: string): Promise<void> {
  // An entry listed under one of the program's names (saved before such names
  // were refused) leaves the list; the program's own secret stays.
  if (!isProgramSecretName(name)) await deleteSecret(name);
  store(savedPasswords().filter((s) => s.name !== name));
}
