import { Tv } from 'lucide-react';
import { emailSupportLink } from '../../src/identity/support';
import { titlePanel } from '../../src/registry/TitlePanel';
import type { VantlePlugin } from '../../src/registry/types';

export const watchPlugin: VantlePlugin = {
  id: 'watch',
  title: 'Watch',
  tagline: 'Quaymark: the channel',
  order: 5,
  icon: Tv,
  kind: 'plugin',
  backend: 'The partner channel',
  support: emailSupportLink('watch'),
  Panel: titlePanel('Watch', Tv),
};
