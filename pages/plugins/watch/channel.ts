// The partner channel's frame and the window messages it may send. A message
// counts only from the channel's origin and from the frame's own window.
import { activeEdition, frameOrigin, hosts, type Identity } from '../../src/plugin-api';

export const channelOrigin = frameOrigin(hosts.channelOrigin);
export const channelAddress = channelOrigin ? `${channelOrigin}/watch/` : null;

export type ChannelMessage =
  | { type: 'brimfold:ready' }
  | { type: 'brimfold:sign-in' }
  | { type: 'brimfold:session-rejected' }
  | { type: 'brimfold:open'; url: string };

/** The message a window event carries, when it is one the page acts on; else null. */
export function channelMessage(event: Pick<MessageEvent, 'origin' | 'source' | 'data'>, origin: string | null, frame: Window | null | undefined): ChannelMessage | null {
  if (!origin || !frame || event.origin !== origin || event.source !== frame) return null;
  const data = event.data as { type?: unknown; url?: unknown } | null;
  if (!data || typeof data !== 'object' || typeof data.type !== 'string') return null;
  switch (data.type) {
    case 'brimfold:ready':
    case 'brimfold:sign-in':
    case 'brimfold:session-rejected':
      return { type: data.type };
    case 'brimfold:open':
      return typeof data.url === 'string' && data.url.startsWith('https://') ? { type: 'brimfold:open', url: data.url } : null;
    default:
      return null;
  }
}

/** The session handed to the channel: only for its own edition, and only when signed in. */
export function handedSession(identity: Identity, editionId = activeEdition.id): string | null {
  return editionId === 'brimfold' && identity.signedIn && identity.session ? identity.session : null;
}
