/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_MAKER_HOST: string;
  readonly VITE_PARTNER_HOST: string;
  readonly VITE_PARTNER_DOMAIN: string;
  readonly VITE_MATRIX_HOST: string;
  readonly VITE_CALL_RECORDER: string;
  readonly VITE_EXCHANGE_MARKET_HOST: string;
  readonly VITE_EXCHANGE_MARKET_PORT: string;
  readonly VITE_ISSUE_TRACKER: string;
  readonly VITE_PARTNER_CONTACT: string;
  readonly VITE_CHANNEL_ORIGIN: string;
  readonly VITE_PAY_PROVIDER: string;
  readonly VITE_LIVE_NOTES_RELAY: string;
  readonly VITE_MAGAZINE_HOST: string;
  readonly VITE_FONT_CSS: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
