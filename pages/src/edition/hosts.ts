// Outside addresses, fixed at build time from the program's one table
// (identity.json; a test build points them all at 127.0.0.1).

function need(name: string, value: string | undefined): string {
  if (!value) throw new Error(`the page build is missing ${name}`);
  return value.replace(/\/+$/, '');
}

const env = import.meta.env;

export const hosts = {
  maker: need('VITE_MAKER_HOST', env.VITE_MAKER_HOST),
  partner: need('VITE_PARTNER_HOST', env.VITE_PARTNER_HOST),
  partnerDomain: need('VITE_PARTNER_DOMAIN', env.VITE_PARTNER_DOMAIN),
  matrix: need('VITE_MATRIX_HOST', env.VITE_MATRIX_HOST),
  callRecorder: need('VITE_CALL_RECORDER', env.VITE_CALL_RECORDER),
  exchangeMarketHost: need('VITE_EXCHANGE_MARKET_HOST', env.VITE_EXCHANGE_MARKET_HOST),
  exchangeMarketPort: Number(need('VITE_EXCHANGE_MARKET_PORT', env.VITE_EXCHANGE_MARKET_PORT)),
  issueTracker: need('VITE_ISSUE_TRACKER', env.VITE_ISSUE_TRACKER),
  partnerContact: need('VITE_PARTNER_CONTACT', env.VITE_PARTNER_CONTACT),
  channelOrigin: need('VITE_CHANNEL_ORIGIN', env.VITE_CHANNEL_ORIGIN),
  payProvider: need('VITE_PAY_PROVIDER', env.VITE_PAY_PROVIDER),
  // The live-notes relay: a WebSocket service outside the program.
  liveNotesRelay: need('VITE_LIVE_NOTES_RELAY', env.VITE_LIVE_NOTES_RELAY),
  magazine: need('VITE_MAGAZINE_HOST', env.VITE_MAGAZINE_HOST),
} as const;
