// The text "Copy invite" copies: who is invited to what, the link, and the
// steps to get set up.
import type { EditionConfig } from '../edition/editions';

export interface MessageParts {
  edition: EditionConfig;
  invitee: string;
  note: string;
  handle: string | null;
  link: string;
  room: string;
  community: string;
  /** Only when the invite carries a signed role. */
  signed: { who: string | null; role: string; overrides: string[] } | null;
}

export function inviteMessage({ edition, invitee, note, handle, link, room, community, signed }: MessageParts): string {
  const name = edition.instance.name;
  const product = edition.productName;
  const place = product === name ? name : `${name} on the ${product} app`;
  const lines = [invitee.trim() ? `${invitee.trim()}, you're invited to ${place}.` : `You're invited to ${place}.`, ''];
  if (note.trim()) lines.push(note.trim(), '');
  lines.push(`The app is your own space for notes, and for shared notes you write with the people you invite. This invite${handle ? ` from ${handle}` : ''} gets you set up:`, '');
  lines.push(`1. Open this link: ${link}`);
  lines.push(`2. Download the ${product} Mac app (Apple-silicon Mac, M1 or newer) and drag it into Applications.`);
  lines.push(
    '3. The first time you open it, Control-click the app icon and choose Open. Apple has not notarised the app yet, so this one-time step gets you past Gatekeeper.',
  );
  const notes = edition.vaultSync ? `Your notes are kept in ${edition.vaultName}.` : 'Your notes stay on your own machine.';
  lines.push(`4. Start writing. ${notes} Shared notes are end-to-end encrypted, so not even the server that syncs them can read them.`);
  const joins = [room.trim() && `the ${room.trim()} chat room`, community.trim() && `the ${community.trim()} collective`].filter(Boolean);
  if (joins.length) lines.push(`5. You'll also join ${joins.join(' and ')}.`);
  if (signed) {
    const levels = signed.overrides.length ? `, with your own access to ${signed.overrides.join(', ')}` : '';
    lines.push(
      `${joins.length ? 6 : 5}. Once you're signed in, open Profile → Membership and paste this link. ${signed.who ?? 'Whoever invited you'} set you up as ${signed.role}${levels}, and that is how it comes through.`,
    );
  }
  lines.push('', "Once you're in, you can invite people too. We keep a record of who invited whom.");
  return lines.join('\n');
}
