import { Tv } from 'lucide-react';
import { emailSupportLink, titlePanel, type VantlePlugin } from '../../src/plugin-api';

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
