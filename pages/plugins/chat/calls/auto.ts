// Rooms that record their calls by themselves: the opted-in list the
// recorder bot last announced, and the member's "record me" wishes.
import type { MatrixClient } from 'matrix-js-sdk';
import { OPTINS_KEY } from './rules';

const PAGE = 50;
const MOST_PAGES = 10;

const userIds = (list: unknown): string[] | null =>
  Array.isArray(list) ? list.filter((a): a is string => typeof a === 'string') : null;

/**
 * The opted-in people: the `agreed` of the recorder's newest message carrying opt-ins (pages of 50
 * backwards, at most 10 pages), else the room state's own list.
 */
export async function readOptIns(client: MatrixClient, roomId: string, recorder: string | undefined, fallback: string[]): Promise<string[]> {
  if (!recorder) return fallback;
  let from: string | null = null;
  try {
    for (let page = 0; page < MOST_PAGES; page++) {
      const query: Record<string, string> = { dir: 'b', limit: String(PAGE), filter: JSON.stringify({ types: ['m.room.message'], senders: [recorder] }) };
      if (from) query.from = from;
      const answer = await client.http.authedRequest<{ chunk: { content?: Record<string, unknown> }[]; end?: string }>(
        'GET' as never,
        `/rooms/${encodeURIComponent(roomId)}/messages`,
        query,
      );
      for (const event of answer.chunk ?? []) {
        const optIns = event.content?.[OPTINS_KEY] as { agreed?: unknown } | undefined;
        const agreed = optIns && userIds(optIns.agreed);
        if (agreed) return agreed;
      }
      if (!answer.end || (answer.chunk ?? []).length === 0) break;
      from = answer.end;
    }
  } catch {
    /* the state's own list stands in */
  }
  return fallback;
}

/** Sends "record me" or "don't record me" as plain text; answers whether it went. */
export async function sendRecorderWish(client: MatrixClient, roomId: string, recordMe: boolean): Promise<boolean> {
  try {
    await client.sendEvent(roomId, 'm.room.message' as never, { msgtype: 'm.text', body: recordMe ? 'record me' : "don't record me" } as never);
    return true;
  } catch {
    return false;
  }
}
