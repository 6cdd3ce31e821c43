import { UserPlus } from 'lucide-react';
import { instance, supportLink, type VantlePlugin } from '../../src/plugin-api';
import { InvitePanel } from './InvitePanel';

export const invitePlugin: VantlePlugin = {
  id: 'invite',
  title: 'Invite',
  tagline: `Invite someone into ${instance.name}`,
  order: 70,
  icon: UserPlus,
  kind: 'plugin',
  backend: 'Peer-to-peer (signed build · this instance)',
  support: supportLink('invite'),
  Panel: InvitePanel,
};
