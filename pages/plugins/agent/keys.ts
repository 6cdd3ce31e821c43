// The guard that keeps access keys out of questions. One list of the token
// prefixes API providers put in front of their secrets, used everywhere.

export const KEY_PREFIXES: readonly string[] = [
  'sk-', // generic secret key
  'pk-', // generic publishable key
  'rk-', // generic restricted key
  'ghp_', // code host: personal access token
  'gho_', // code host: OAuth token
  'github_pat_', // code host: fine-grained token
  'xox[baprs]-', // chat service: bot, app, user, refresh and session tokens
  'AKIA', // cloud provider: access key id
  'AIza', // cloud provider: API key
  'whsec_', // webhook signing secret
  'sk_live_', // payments: live secret key
  'sk_test_', // payments: test secret key
];

const PREFIXED = new RegExp(`\\b(?:${KEY_PREFIXES.join('|')})[A-Za-z0-9_-]{6,}`);
const LONG_RUN = /\b[A-Za-z0-9+/_-]{32,}={0,2}(?![A-Za-z0-9])/g;
// Identifiers that are not secrets: a UUID is a 36-character run on its own.
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** True when the text holds something that looks like an access key. */
export function looksLikeKey(text: string): boolean {
  if (PREFIXED.test(text)) return true;
  for (const match of text.matchAll(LONG_RUN)) {
    if (!UUID.test(match[0])) return true;
  }
  return false;
}
