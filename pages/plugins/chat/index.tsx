import { MessageCircle } from 'lucide-react';
import { groupWord, supportLink, titlePanel, type VantlePlugin } from '../../src/plugin-api';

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
