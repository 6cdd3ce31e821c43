import { Video } from 'lucide-react';
import { supportLink } from '../../src/identity/support';
import { titlePanel } from '../../src/registry/TitlePanel';
import type { VantlePlugin } from '../../src/registry/types';

export const meetPlugin: VantlePlugin = {
  id: 'meet',
  title: 'Sarnic Sessions',
  tagline: 'A weekly open call, recorded and transcribed',
  order: 15,
  icon: Video,
  kind: 'plugin',
  backend: 'Video calls we host',
  support: supportLink('meet'),
  Panel: titlePanel('Sarnic Sessions', Video),
};
