// Secrets live in the desktop's locked store, reached through the back end.
// In a plain browser there is no such store: they are kept in memory only.
import { inDesktopShell, invokeBackend } from '../backend';
import { collectiveSecretPrefix } from '../edition/collectives';

const memory = new Map<string, string>();

export async function saveSecret(name: string, value: string): Promise<void> {
  const full = collectiveSecretPrefix + name;
  if (!inDesktopShell()) {
    memory.set(full, value);
    return;
  }
  await invokeBackend('secret_set', { name: full, value });
}

export async function readSecret(name: string): Promise<string | null> {
  const full = collectiveSecretPrefix + name;
  if (!inDesktopShell()) return memory.get(full) ?? null;
  return (await invokeBackend<string | null>('secret_get', { name: full })) ?? null;
}

export async function deleteSecret(name: string): Promise<void> {
  const full = collectiveSecretPrefix + name;
  if (!inDesktopShell()) {
    memory.delete(full);
    return;
  }
  await invokeBackend('secret_delete', { name: full });
}
