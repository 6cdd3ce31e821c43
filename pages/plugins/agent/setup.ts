// The set-up list: the next steps a member takes, each done or open, and
// what the service is told of them with every question.
import type { Identity } from '../../src/plugin-api';
import type { AgentState } from './types';

export interface SetupItem {
  id: 'signin' | 'checkins' | 'chat' | 'keys' | 'invite';
  title: string;
  hint: string;
  done: boolean;
  /** The module the item's button opens. */
  place: string;
  /** A question the member can send with one tap. */
  ask: string;
}

/** What the list is computed from; every field is read fresh on each recount. */
export interface SetupFacts {
  identity: Identity;
  instanceName: string;
  groupWord: string;
  checkInsSupported: boolean;
  grantExp: number | null;
  visible: string[];
  matrixSession: boolean;
  savedPasswords: number;
  invited: boolean;
  nowSeconds: number;
}

export const canAsk = (identity: Identity) => identity.signedIn && !!identity.session;

export function setupItems(f: SetupFacts): SetupItem[] {
  const items: SetupItem[] = [
    {
      id: 'signin',
      title: 'Sign in with your passkey',
      hint: `So ${f.instanceName} knows who it is talking to.`,
      done: canAsk(f.identity),
      place: 'identity',
      ask: 'How do I sign in with my passkey?',
    },
  ];
  if (f.checkInsSupported)
    items.push({
      id: 'checkins',
      title: 'Turn on check-ins',
      hint: 'One tap, and calls and chat count as taking part.',
      done: f.grantExp !== null && f.grantExp > f.nowSeconds,
      place: 'identity',
      ask: 'What are check-ins and how do I turn them on?',
    });
  if (f.visible.includes('chat'))
    items.push({
      id: 'chat',
      title: 'Connect Chat',
      hint: `Talk to the people in your ${f.groupWord}.`,
      done: f.matrixSession,
      place: 'chat',
      ask: 'How do I chat with people here?',
    });
  items.push({
    id: 'keys',
    title: 'Passwords for other services',
    hint: 'Optional. Add one when a service needs it.',
    done: f.savedPasswords > 0,
    place: 'settings',
    ask: 'How do I add an API key, and what are keys for?',
  });
  if (f.visible.includes('invite'))
    items.push({
      id: 'invite',
      title: 'Invite someone',
      hint: 'Send an invite link, never a bare download.',
      done: f.invited,
      place: 'invite',
      ask: 'How do I add someone to the app?',
    });
  return items;
}

export function agentState(
  items: SetupItem[],
  f: Pick<SetupFacts, 'checkInsSupported' | 'savedPasswords' | 'visible'>,
  edition: { defaults: string[]; hasOps: boolean },
): AgentState {
  const done = (id: SetupItem['id']) => items.find((i) => i.id === id)?.done === true;
  return {
    checkIns: !f.checkInsSupported ? 'unsupported' : done('checkins') ? 'on' : 'off',
    ...(edition.defaults.includes('chat') ? { chat: done('chat') } : {}),
    keys: f.savedPasswords,
    ...(edition.hasOps ? { ops: f.visible.includes('operations') ? 'paired' : 'unpaired' } : {}),
    installed: f.visible,
  };
}

/** Up to four questions to start with, while the conversation is empty. */
export function suggestions(items: SetupItem[], names: { product: string; instance: string }): string[] {
  const open = items.filter((i) => !i.done);
  const list: string[] = [];
  if (open.length) {
    if (open.length === items.length) list.push("I'm new here. Where do I start?");
    else list.push(`What's next after ${items.find((i) => i.id === 'signin')?.done ? 'signing in' : 'this'}?`);
  }
  list.push(`What can the ${names.product} app do?`);
  for (const item of open) if (list.length < 4) list.push(item.ask);
  if (list.length < 4) list.push(`What is ${names.instance}?`);
  return [...new Set(list)].slice(0, 4);
}
