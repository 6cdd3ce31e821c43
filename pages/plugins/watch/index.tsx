import { Tv } from 'lucide-react';
import { emailSupportLink, hosts, type VantlePlugin } from '../../src/plugin-api';
import { WatchPanel } from './WatchPanel';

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
  Panel: WatchPanel,
};
