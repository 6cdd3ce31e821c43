// The invite being written: its fields, the role set up for the invitee, the
// link and message built from them, and copying (signing the role first).
import { useEffect, useState } from 'react';
import {
  activeEdition,
  emptySkin,
  encodeSkin,
  instance,
  inviteId,
  inviteLink,
  inviteMessage,
  signedRoleKey,
  signInviteRole,
  turnOnCheckIns,
  useAccess,
  useIdentity,
  useSkin,
  withinTime,
  writeJson,
  type AccessLevel,
  type InvitePayload,
} from '../../src/plugin-api';

export interface InviteFields {
  invitee: string;
  note: string;
  room: string;
  community: string;
}

const COPIED_MS = 1600;
/** A clipboard that neither takes the text nor refuses it is given up on after this. */
export const COPY_WAIT_MS = 4000;
export const CLIPBOARD_REFUSED = 'The clipboard would not take it. Select the text below and copy it yourself.';

export function useInvite(titles: Record<string, string>) {
  const { identity } = useIdentity();
  const { skin } = useSkin();
  const session = identity.signedIn ? identity.session : undefined;
  const handle = identity.signedIn ? identity.handle : null;
  const hasAccess = !!activeEdition.access?.base;
  const [gridAttempt, setGridAttempt] = useState(0);
  const { grid, me, error: gridError } = useAccess(hasAccess ? session : null, gridAttempt);
  const readGridAgain = () => setGridAttempt((n) => n + 1);
  const [ts] = useState(() => Date.now());
  const [fields, setFields] = useState<InviteFields>({ invitee: '', note: '', room: '', community: '' });
  const [carryLook, setCarryLook] = useState(true);
  const [pickedRole, setPickedRole] = useState<string | null>(null);
  const [overrides, setOverrides] = useState<Record<string, AccessLevel>>({});
  const [id, setId] = useState('');
  const [cache, setCache] = useState<{ key: string; grant: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<{ error: string; needsCheckIns?: boolean } | null>(null);
  const [copied, setCopied] = useState<'invite' | 'link' | null>(null);

  const trimmed = { room: fields.room.trim(), community: fields.community.trim(), note: fields.note.trim() };
  const defaultRole = grid?.roles.find((r) => r.default)?.id ?? 'member';
  const role = pickedRole ?? defaultRole;
  const roleLevel = (plugin: string) => grid?.plugins[plugin]?.[role];
  const plainLook = JSON.stringify(skin) === JSON.stringify(emptySkin);
  const signed = !!grid && !!session && (role !== defaultRole || Object.keys(overrides).length > 0);

  const naming = { from: handle, fromDid: identity.did, slug: instance.slug, ...trimmed, ts };
  useEffect(() => {
    let gone = false;
    void inviteId(naming).then((next) => !gone && setId(next));
    return () => {
      gone = true;
    };
  }, [handle, identity.did, trimmed.room, trimmed.community, trimmed.note, ts]);

  const key = signedRoleKey(id, role, overrides);
  const grant = signed && cache?.key === key ? cache.grant : undefined;

  const payload = (withGrant: string | undefined): InvitePayload => ({
    v: 1,
    from: handle,
    fromDid: identity.did,
    inst: { slug: instance.slug, name: instance.name, ostravineBase: instance.ostravineBase, matrixHomeserver: instance.matrixHomeserver },
    mode: 'desktop',
    app: activeEdition.invite?.update ?? '',
    ...(trimmed.room ? { room: trimmed.room } : {}),
    ...(trimmed.community ? { community: trimmed.community } : {}),
    ...(trimmed.note ? { note: trimmed.note } : {}),
    ...(!plainLook && carryLook ? { skin: encodeSkin(skin) } : {}),
    ...(signed && role !== defaultRole ? { role } : {}),
    ...(signed && Object.keys(overrides).length ? { access: overrides } : {}),
    ts,
    ...(signed && withGrant ? { grant: withGrant } : {}),
  });

  const build = (withGrant: string | undefined) => {
    const p = payload(withGrant);
    const link = inviteLink(activeEdition.invite?.base ?? '', p);
    const roleName = grid?.roles.find((r) => r.id === role)?.name ?? role;
    const message = inviteMessage({
      edition: activeEdition,
      ...fields,
      handle,
      link,
      signed: signed ? { who: handle, role: roleName.toLowerCase(), overrides: Object.keys(overrides).map((k) => titles[k] ?? k) } : null,
    });
    return { payload: p, link, message };
  };
  const current = build(grant);

  const pickRole = (next: string) => {
    setPickedRole(next);
    // An override the new role already grants is no override.
    setOverrides((o) => Object.fromEntries(Object.entries(o).filter(([plugin, level]) => grid?.plugins[plugin]?.[next] !== level)));
  };
  const pickLevel = (plugin: string, level: AccessLevel) =>
    setOverrides(({ [plugin]: _old, ...rest }) => (roleLevel(plugin) === level ? rest : { ...rest, [plugin]: level }));

  const write = async (what: 'invite' | 'link', text: string) => {
    try {
      await withinTime(navigator.clipboard.writeText(text), COPY_WAIT_MS, CLIPBOARD_REFUSED);
    } catch {
      setFailure({ error: CLIPBOARD_REFUSED });
      return;
    }
    writeJson('vantle.invited.v1', new Date().toISOString());
    setCopied(what);
    setTimeout(() => setCopied((c) => (c === what ? null : c)), COPIED_MS);
  };

  const copy = async (what: 'invite' | 'link', turnOnFirst = false) => {
    setFailure(null);
    setCopied(null);
    // Nothing to sign: the text goes to the clipboard within the click itself, which
    // the web engine asks of a clipboard write (an await first would lose the click).
    if (!signed) return write(what, what === 'invite' ? current.message : current.link);
    // The id as of this click: the one shown may still be catching up with the last keystroke,
    // and a role signed for another invite would not come through.
    const nowId = await inviteId(naming);
    const nowKey = signedRoleKey(nowId, role, overrides);
    let withGrant = signed && cache?.key === nowKey ? cache.grant : undefined;
    if (signed && !withGrant) {
      setBusy(true);
      if (turnOnFirst && session) {
        try {
          await turnOnCheckIns(session);
        } catch (e) {
          setBusy(false);
          setFailure({ error: (e instanceof Error && e.message) || 'That did not work.' });
          return;
        }
      }
      const result = await signInviteRole(activeEdition, nowId, role, overrides);
      setBusy(false);
      if (!result.ok) {
        setFailure(result);
        return;
      }
      setCache({ key: nowKey, grant: result.grant });
      withGrant = result.grant;
    }
    const built = build(withGrant);
    await write(what, what === 'invite' ? built.message : built.link);
  };

  return { fields, setFields, carryLook, setCarryLook, plainLook, skin, grid, gridError, readGridAgain, me, session, handle, role, pickRole, overrides, pickLevel, signed, current, busy, failure, copied, copy };
}
