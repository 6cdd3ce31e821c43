// Secrets live in the desktop's locked store, reached through the back end.
// In a plain browser there is no such store: they are kept in memory only.
import { inDesktopShell, invokeBackend, readAppVersion } from '../backend';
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

/** The application version that app secrets belong to: "dev" in a plain browser. */
export async function appVersion(): Promise<string> {
  return (await readAppVersion()) ?? 'dev';
}

export interface SecretStore {
  get(name: string): Promise<string | null>;
  set(name: string, value: string): Promise<void>;
  delete(name: string): Promise<void>;
}

function storeUnder(prefix: () => Promise<string>): SecretStore {
  return {
    get: async (name) => readSecret((await prefix()) + name),
    set: async (name, value) => saveSecret((await prefix()) + name, value),
    delete: async (name) => deleteSecret((await prefix()) + name),
  };
}

const USER_KEY_PREFIX = 'key.';
const APP_PREFIX = 'app.';
/** Kept in the same store by the back end itself (the exchange engine's password). */
const BACK_END_SECRETS = ['exchange.app-password'];

/** A key the member keeps across updates ("key." + name). */
export const userKeyStore = storeUnder(async () => USER_KEY_PREFIX);

/** A secret of this application version only ("app." + version + "." + name): an update starts afresh. */
export const appSecretStore = storeUnder(async () => `${APP_PREFIX}${await appVersion()}.`);

/** A name the program keeps for its own secrets: a password saved under it would overwrite one of them. */
export const isProgramSecretName = (name: string) =>
  name.startsWith(USER_KEY_PREFIX) || name.startsWith(APP_PREFIX) || BACK_END_SECRETS.includes(name);
