import { UserPlus } from 'lucide-react';
import { instance } from '../../src/edition/collectives';
import { supportLink } from '../../src/identity/support';
import { titlePanel } from '../../src/registry/TitlePanel';
import type { VantlePlugin } from '../../src/registry/types';

export const invitePlugin: VantlePlugin = {
  id: 'invite',
  title: 'Invite',
  tagline: `Invite someone into ${instance.name}`,
  order: 70,
  icon: UserPlus,
  kind: 'plugin',
  backend: 'Peer-to-peer (signed build · this instance)',
  support: supportLink('invite'),
  Panel: titlePanel('Invite', UserPlus),
};
