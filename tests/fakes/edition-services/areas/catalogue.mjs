// The shared plugin registry and the asks. An ask is accepted only when the
// member's check-in key signed its id ("ask:" + the record's canonical hash).
import { canonicalHash } from '../door.mjs';
import { json } from './answers.mjs';

export const registry = [
  { id: 'chat', title: 'Chat', tagline: 'Talk to the people in your collective', backend: 'Matrix', editions: [{ name: 'Ostravine' }, { name: 'Tovrin' }] },
  { id: 'rooms', title: 'Rooms', tagline: 'Book the rooms your collective shares', backend: 'Calendar', editions: [{ name: 'Brimfold' }] },
  { id: 'rota', title: 'Rota', tagline: 'Who does what this week', madeFor: 'Brimfold' },
  { id: 'votes', title: 'Votes', tagline: 'Decide together, one member one vote', lab: true, held: true },
  { id: 'stall', title: 'Market stall', tagline: 'Sell what the collective makes' },
];

const seeded = [
  { id: 'seed-1', title: 'Rooms', need: 'Book the hall for the Monday calls.', status: 'building', by: 'grace', at: '2026-05-04T10:00:00Z', note: 'first draft next week' },
];

const asksOf = (door) => (door.areas.asks ??= []);

export const routes = [
  { host: 'both', route: 'GET /plugins.json', answer: json({ plugins: registry }) },
  {
    host: 'both',
    route: 'GET /api/plugins/asks',
    answer: ({ door }) => ({
      status: 200,
      body: { approvers: 'the stewards', line: 'Asks are read at the Monday call.', asks: [...asksOf(door).map((a) => a.shown), ...seeded] },
    }),
  },
  {
    host: 'both',
    route: 'POST /api/plugins/ask',
    answer: ({ door, body }) => {
      const ask = body?.ask;
      if (!ask || typeof ask !== 'object') return { status: 400, body: { ok: false, error: 'That is not an ask.' } };
      const id = canonicalHash(ask, 22);
      const check = door.checkins.find((c) => c.verified && c.grantId === body.grantId && c.session === `ask:${id}`);
      if (!check) return { status: 403, body: { ok: false, error: 'That ask is not signed.' } };
      const asks = asksOf(door);
      const already = asks.some((a) => a.id === id);
      if (!already) {
        const by = door.grants.get(body.grantId)?.userId ?? 'someone';
        asks.unshift({ id, ask, shown: { id, title: ask.title, need: ask.need, status: 'waiting', by, at: new Date().toISOString() } });
      }
      return { status: 200, body: { ok: true, already } };
    },
  },
];
