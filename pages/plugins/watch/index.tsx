import { Tv } from 'lucide-react';
import { emailSupportLink, hosts, lazyPanel, type VantlePlugin } from '../../src/plugin-api';

const channelHost = (() => {
  try {
    return new URL(hosts.channelOrigin).host;
  } catch {
    return hosts.channelOrigin;
  }
})();

export const watchPlugin: VantlePlugin = {
  id: 'watch',
  title: 'Watch',
  tagline: 'Quaymark: the channel',
  order: 5,
  icon: Tv,
  kind: 'plugin',
  backend: `The channel at ${channelHost}`,
  support: emailSupportLink('watch'),
  // Loads when the panel is first opened, not with the first page.
  Panel: lazyPanel(() => import('./WatchPanel').then((m) => m.WatchPanel), 'Loading the channel…'),
};
