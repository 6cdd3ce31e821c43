import { MessageCircle } from 'lucide-react';
import { groupWord } from '../../src/edition/collectives';
import { supportLink } from '../../src/identity/support';
import { titlePanel } from '../../src/registry/TitlePanel';
import type { VantlePlugin } from '../../src/registry/types';

export const chatPlugin: VantlePlugin = {
  id: 'chat',
  title: 'Chat',
  tagline: `Talk to the people in your ${groupWord}`,
  order: 20,
  icon: MessageCircle,
  kind: 'plugin',
  backend: 'Matrix homeserver',
  support: supportLink('chat'),
  Panel: titlePanel('Chat', MessageCircle),
};
