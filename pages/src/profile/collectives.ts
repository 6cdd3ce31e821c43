// The collectives of this app as the profile lists them: who is signed in
// where, and which ones could still be added.
import { useSyncExternalStore } from 'react';
import { currentJoined, subscribeJoined } from '../edition/collectives';
import type { CollectiveSignIn } from '../identity/collectiveSignIn';
import type { EditionConfig } from '../edition/editions';
import { hostOf } from './format';

export interface JoinedRow {
  kind: 'joined';
  edition: EditionConfig;
  name: string;
  status: string;
  detail: string;
  active: boolean;
  removable: boolean;
}

export interface JoinableRow {
  kind: 'joinable';
  edition: EditionConfig;
  name: string;
  detail: string;
}

export const doorHost = (edition: EditionConfig) => hostOf(edition.signIn.approve);

export interface CollectivesView {
  buildEdition: EditionConfig;
  joinableCollectives: EditionConfig[];
  joinedCollectives: EditionConfig[];
  activeEdition: EditionConfig;
}

export function collectiveRows(view: CollectivesView, signInOf: (id: string) => CollectiveSignIn): (JoinedRow | JoinableRow)[] {
  const joined = view.joinedCollectives.map((edition): JoinedRow => {
    const host = doorHost(edition);
    const active = edition.id === view.activeEdition.id;
    const signIn = signInOf(edition.id);
    const status = active ? 'open' : signIn.state === 'signed-in' ? 'signed in' : signIn.state === 'lapsed' ? 'sign in again' : 'not signed in';
    const detail =
      signIn.state === 'signed-in'
        ? `As ${signIn.handle}, with your passkey at ${host}.`
        : signIn.state === 'lapsed'
          ? `Its sign-in for ${signIn.handle} has lapsed. One passkey tap at ${host} when you open it.`
          : `Sign in with your passkey at ${host}.`;
    return { kind: 'joined', edition, name: edition.instance.name, status, detail, active, removable: edition.id !== view.buildEdition.id };
  });
  const joinedIds = new Set(view.joinedCollectives.map((e) => e.id));
  const open = view.joinableCollectives
    .filter((e) => !joinedIds.has(e.id))
    .map((edition): JoinableRow => ({
      kind: 'joinable',
      edition,
      name: edition.instance.name,
      detail: `Add it if you're a member, or want to become one. You'll sign in at ${doorHost(edition)}.`,
    }));
  return [...joined, ...open];
}

/** The joined collectives, following a removal that needs no reload. */
export const useJoinedCollectives = (): EditionConfig[] => useSyncExternalStore(subscribeJoined, currentJoined);
