// Push rules as a homeserver keeps them: the server's defaults around the
// user's own rules, and a small evaluator for the unread counts it reports.

/** The default rule set for one user, in the order a homeserver evaluates them. */
export function defaultRules(userId) {
  const rule = (rule_id, conditions, actions, enabled = true) => ({ rule_id, default: true, enabled, conditions, actions });
  const sound = { set_tweak: 'sound', value: 'default' };
  return {
    override: [
      rule('.m.rule.master', [], [], false),
      rule('.m.rule.suppress_notices', [{ kind: 'event_match', key: 'content.msgtype', pattern: 'm.notice' }], []),
      rule('.m.rule.invite_for_me', [
        { kind: 'event_match', key: 'type', pattern: 'm.room.member' },
        { kind: 'event_match', key: 'content.membership', pattern: 'invite' },
        { kind: 'event_match', key: 'state_key', pattern: userId },
      ], ['notify', sound]),
      rule('.m.rule.member_event', [{ kind: 'event_match', key: 'type', pattern: 'm.room.member' }], []),
      rule('.m.rule.is_user_mention', [
        { kind: 'event_property_contains', key: 'content.m\\.mentions.user_ids', value: userId },
      ], ['notify', { set_tweak: 'highlight' }, sound]),
      rule('.m.rule.contains_display_name', [{ kind: 'contains_display_name' }], ['notify', { set_tweak: 'highlight' }, sound]),
      rule('.m.rule.is_room_mention', [
        { kind: 'event_property_is', key: 'content.m\\.mentions.room', value: true },
        { kind: 'sender_notification_permission', key: 'room' },
      ], ['notify', { set_tweak: 'highlight' }]),
      rule('.m.rule.roomnotif', [
        { kind: 'sender_notification_permission', key: 'room' },
        { kind: 'event_match', key: 'content.body', pattern: '@room' },
      ], ['notify', { set_tweak: 'highlight' }]),
      rule('.m.rule.tombstone', [
        { kind: 'event_match', key: 'type', pattern: 'm.room.tombstone' },
        { kind: 'event_match', key: 'state_key', pattern: '' },
      ], ['notify', { set_tweak: 'highlight' }]),
      rule('.m.rule.reaction', [{ kind: 'event_match', key: 'type', pattern: 'm.reaction' }], []),
      rule('.m.rule.room.server_acl', [
        { kind: 'event_match', key: 'type', pattern: 'm.room.server_acl' },
        { kind: 'event_match', key: 'state_key', pattern: '' },
      ], []),
      rule('.m.rule.suppress_edits', [
        { kind: 'event_property_is', key: 'content.m\\.relates_to.rel_type', value: 'm.replace' },
      ], []),
    ],
    content: [],
    room: [],
    sender: [],
    underride: [
      rule('.m.rule.call', [{ kind: 'event_match', key: 'type', pattern: 'm.call.invite' }], ['notify', { set_tweak: 'sound', value: 'ring' }]),
      rule('.m.rule.encrypted_room_one_to_one', [
        { kind: 'room_member_count', is: '2' },
        { kind: 'event_match', key: 'type', pattern: 'm.room.encrypted' },
      ], ['notify', sound]),
      rule('.m.rule.room_one_to_one', [
        { kind: 'room_member_count', is: '2' },
        { kind: 'event_match', key: 'type', pattern: 'm.room.message' },
      ], ['notify', sound]),
      rule('.m.rule.message', [{ kind: 'event_match', key: 'type', pattern: 'm.room.message' }], ['notify']),
      rule('.m.rule.encrypted', [{ kind: 'event_match', key: 'type', pattern: 'm.room.encrypted' }], ['notify']),
    ],
  };
}

export const KINDS = ['override', 'content', 'room', 'sender', 'underride'];

/** The whole `global` set: the master rule first, then the user's rules ahead of the other defaults. */
export function composeRules(userId, own) {
  const defaults = defaultRules(userId);
  const global = {};
  for (const kind of KINDS) {
    const [first, ...rest] = defaults[kind];
    global[kind] = kind === 'override' ? [first, ...own[kind], ...rest] : [...own[kind], ...defaults[kind]];
  }
  const enabled = own.enabled ?? {};
  for (const kind of KINDS)
    global[kind] = global[kind].map((r) => (r.rule_id in enabled ? { ...r, enabled: enabled[r.rule_id] } : r));
  return global;
}

// Remembered: a sync counts every room's unread messages against the same few rules.
const remembered = (make) => {
  const made = new Map();
  return (text) => {
    if (!made.has(text)) made.set(text, make(text));
    return made.get(text);
  };
};
// "content.m\.mentions.user_ids" → ["content", "m.mentions", "user_ids"]
const splitKey = remembered((key) => key.split(/(?<!\\)\./).map((p) => p.replace(/\\\./g, '.')));

function property(event, key) {
  let value = event;
  for (const part of splitKey(key)) {
    if (value === null || typeof value !== 'object') return undefined;
    value = value[part];
  }
  return value;
}

const glob = remembered(
  (pattern) => new RegExp(`^${pattern.replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.')}$`, 'i'),
);

function memberCount(is, count) {
  const m = /^(==|<=|>=|<|>)?(\d+)$/.exec(is ?? '');
  if (!m) return false;
  const n = Number(m[2]);
  switch (m[1]) {
    case '<': return count < n;
    case '>': return count > n;
    case '<=': return count <= n;
    case '>=': return count >= n;
    default: return count === n;
  }
}

function matches(condition, event, joined) {
  switch (condition.kind) {
    case 'event_match': {
      const value = property(event, condition.key);
      return typeof value === 'string' && glob(condition.pattern).test(value);
    }
    case 'event_property_is':
      return property(event, condition.key) === condition.value;
    case 'event_property_contains': {
      const value = property(event, condition.key);
      return Array.isArray(value) && value.includes(condition.value);
    }
    case 'room_member_count':
      return memberCount(condition.is, joined);
    default:
      return false;
  }
}

/** What the rules do with an event: {notify, highlight}. */
export function evaluate(global, event, joined) {
  for (const kind of KINDS) {
    for (const rule of global[kind]) {
      if (!rule.enabled) continue;
      let conditions = rule.conditions ?? [];
      if (kind === 'room') conditions = [{ kind: 'event_match', key: 'room_id', pattern: rule.rule_id }];
      if (kind === 'sender') conditions = [{ kind: 'event_match', key: 'sender', pattern: rule.rule_id }];
      if (kind === 'content') conditions = [{ kind: 'event_match', key: 'content.body', pattern: `*${rule.pattern}*` }];
      if (!conditions.every((c) => matches(c, event, joined))) continue;
      const notify = rule.actions.includes('notify');
      const highlight = rule.actions.some((a) => a && a.set_tweak === 'highlight' && a.value !== false);
      return { notify, highlight: notify && highlight };
    }
  }
  return { notify: false, highlight: false };
}
