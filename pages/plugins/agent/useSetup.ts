// The set-up list, live: recounted when the window gains the focus, when a
// password is saved or removed, and on every storage change.
import { useEffect, useMemo, useState } from 'react';
import {
  activeEdition,
  checkInsSupported,
  DEFAULT_INSTALLED,
  getModule,
  groupWord,
  instance,
  savedPasswords,
  useAccess,
  useCheckIns,
  useConsole,
  visibleIds,
  type ConsoleState,
  type Identity,
} from '../../src/plugin-api';
import { agentState, setupItems } from './setup';

function present(key: string): boolean {
  try {
    return window.localStorage.getItem(key) !== null;
  } catch {
    return false;
  }
}

/** The member's modules by the rail's rule: the console's sign-in and the member's access levels. */
export function visibleModules(installed: string[] | undefined, desk: ConsoleState, levels: Record<string, string> | undefined): string[] {
  const ids = (installed?.length ? installed : DEFAULT_INSTALLED).filter((id) => getModule(id));
  const ready = desk.kind === 'ready';
  return visibleIds(ids, { consoleSignedIn: ready, consoleRole: ready ? desk.me.role : undefined, accessLevel: (id) => levels?.[id] });
}

/** The member's modules as the rail shows them. */
export function useVisibleModules(installed: string[] | undefined, identity: Identity): string[] {
  const desk = useConsole();
  const { me } = useAccess(identity.signedIn ? identity.session : null, 0);
  const levels = me?.levels;
  return useMemo(() => visibleModules(installed, desk, levels), [installed, desk, levels]);
}

export function useSetup(identity: Identity, visible: string[]) {
  const [count, setCount] = useState(0);
  const { grant } = useCheckIns();

  useEffect(() => {
    const recount = () => setCount((n) => n + 1);
    window.addEventListener('focus', recount);
    window.addEventListener('vantle:secrets', recount);
    window.addEventListener('storage', recount);
    return () => {
      window.removeEventListener('focus', recount);
      window.removeEventListener('vantle:secrets', recount);
      window.removeEventListener('storage', recount);
    };
  }, []);

  return useMemo(() => {
    const facts = {
      identity,
      instanceName: instance.name,
      groupWord,
      checkInsSupported: checkInsSupported(),
      grantExp: grant?.exp ?? null,
      visible,
      matrixSession: present('vantle.matrix.session.v1'),
      savedPasswords: savedPasswords().length,
      invited: present('vantle.invited.v1'),
      nowSeconds: Date.now() / 1000,
    };
    const items = setupItems(facts);
    const state = agentState(items, facts, { defaults: DEFAULT_INSTALLED, hasOps: !!activeEdition.ops });
    return { items, state };
    // `count` changes when something outside React may have changed the facts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [identity, grant, visible, count]);
}
