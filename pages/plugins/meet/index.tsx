import { Video } from 'lucide-react';
import { supportLink, type VantlePlugin } from '../../src/plugin-api';
import { MeetPanel } from './MeetPanel';

export const meetPlugin: VantlePlugin = {
  id: 'meet',
  title: 'Sarnic Sessions',
  tagline: 'A weekly open call, recorded and transcribed',
  order: 15,
  icon: Video,
  kind: 'plugin',
  backend: 'Video calls we host',
  support: supportLink('meet'),
  Panel: MeetPanel,
};
