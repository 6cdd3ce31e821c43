// How the payment service's wallet entries and payments read.
export type Entry = Record<string, unknown>;

const text = (v: unknown) => (typeof v === 'string' && v ? v : null);
const record = (v: unknown): Record<string, unknown> | null => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null);

export function entryId(entry: Entry): string {
  for (const key of ['urn', 'accountUrn', 'ledgerId', 'ledger_account_id', 'id']) {
    const v = entry[key];
    if (typeof v === 'string' || typeof v === 'number') return String(v);
  }
  return '';
}

export function entryName(entry: Entry): string | null {
  return text(record(entry.metadata)?.name) ?? text(entry.name);
}

export function isCard(entry: Entry): boolean {
  const kind = text(entry.medium) ?? text(entry.type) ?? '';
  return kind.toLowerCase().includes('card');
}

export interface CardDetails {
  card_type?: string;
  card_status?: string;
  card_last_four?: string;
  card_provider?: string;
}

/** The card's details that are texts (a number is taken as its digits); anything else is left out. */
export function cardDetails(entry: Entry): CardDetails {
  const details = record(entry.details) ?? {};
  const field = (key: keyof CardDetails) => {
    const v = details[key];
    return typeof v === 'string' && v ? v : typeof v === 'number' ? String(v) : undefined;
  };
  return { card_type: field('card_type'), card_status: field('card_status'), card_last_four: field('card_last_four'), card_provider: field('card_provider') };
}

/** "KSM/12" → "KSM". */
const assetName = (name: string) => name.replace(/\/\d*$/, '');

const current = (v: unknown) => {
  const c = record(v)?.current;
  return typeof c === 'string' || typeof c === 'number' ? String(c) : null;
};

/** The balance of an entry as one short text, "–" when it has none. */
export function balanceText(entry: Entry): string {
  const value = entry.balance ?? entry.available ?? entry.amount;
  if (typeof value === 'string' || typeof value === 'number') return String(value);
  const assets = record(value);
  if (assets) {
    const named = Object.entries(assets).map(([name, v]) => [assetName(name), v] as const);
    const wanted = text(record(entry.metadata)?.default_asset);
    if (wanted) {
      const found = named.find(([name]) => name === assetName(wanted));
      return `${(found && current(found[1])) ?? '0'} ${assetName(wanted)}`;
    }
    const qusd = named.find(([name]) => name === 'QUSD');
    if (qusd) return `${current(qusd[1]) ?? '0'} QUSD`;
    const nonZero = named.find(([, v]) => {
      const c = current(v);
      return c !== null && Number(c) !== 0;
    });
    return nonZero ? `${current(nonZero[1])} ${nonZero[0]}` : '0 QUSD';
  }
  const list = entry.balances;
  if (Array.isArray(list) && list.length > 0) {
    const first = record(list[0]) ?? {};
    const plain = (v: unknown) => (typeof v === 'string' || typeof v === 'number' ? String(v) : '');
    return `${plain(first.amount)} ${plain(first.asset)}`.trim() || '–';
  }
  return '–';
}

export interface Payment {
  id?: string;
  description?: string;
  direction?: string;
  status?: string;
  createdAt?: string;
  amount?: string | number;
  currency?: string;
}

const when = new Intl.DateTimeFormat('en-GB', { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });

/** The payments of an answer, each field of the type it is shown as; none when it holds no list. */
export function readPayments(value: unknown): Payment[] {
  const textOrNumber = (v: unknown) => (typeof v === 'string' || (typeof v === 'number' && Number.isFinite(v)) ? v : undefined);
  const plain = (v: unknown) => (typeof v === 'string' && v ? v : undefined);
  return (Array.isArray(value) ? value : []).flatMap((item) => {
    const p = record(item);
    if (!p) return [];
    const id = textOrNumber(p.id);
    return [{ id: id === undefined ? undefined : String(id), description: plain(p.description), direction: plain(p.direction), status: plain(p.status), createdAt: plain(p.createdAt), amount: textOrNumber(p.amount), currency: plain(p.currency) }];
  });
}

export function paymentTitle(p: Payment): string {
  return p.description || p.direction || p.status || 'Payment';
}

export function paymentTime(p: Payment): string {
  const t = p.createdAt ? new Date(p.createdAt) : null;
  return t && !Number.isNaN(t.getTime()) ? when.format(t) : '';
}
