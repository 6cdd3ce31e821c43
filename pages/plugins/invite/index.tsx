import { UserPlus } from 'lucide-react';
import { instance, lazyPanel, supportLink, type VantlePlugin } from '../../src/plugin-api';

export const invitePlugin: VantlePlugin = {
  id: 'invite',
  title: 'Invite',
  tagline: `Invite someone into ${instance.name}`,
  order: 70,
  icon: UserPlus,
  kind: 'plugin',
  backend: 'Peer-to-peer (signed build · this instance)',
  support: supportLink('invite'),
  // Loads when the panel is first opened, not with the first page.
  Panel: lazyPanel(() => import('./InvitePanel').then((m) => m.InvitePanel), 'Loading invites…'),
};
