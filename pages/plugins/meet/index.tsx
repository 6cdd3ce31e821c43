import { Video } from 'lucide-react';
import { lazyPanel, supportLink, type VantlePlugin } from '../../src/plugin-api';

export const meetPlugin: VantlePlugin = {
  id: 'meet',
  title: 'Sarnic Sessions',
  tagline: 'A weekly open call, recorded and transcribed',
  order: 15,
  icon: Video,
  kind: 'plugin',
  backend: 'Video calls we host',
  support: supportLink('meet'),
  // Loads when the panel is first opened, not with the first page.
  Panel: lazyPanel(() => import('./MeetPanel').then((m) => m.MeetPanel), 'Loading sessions…'),
};
