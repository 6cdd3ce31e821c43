import { CandlestickChart } from 'lucide-react';
import { lazyPanel, supportLink, type VantlePlugin } from '../../src/plugin-api';

export const exchangePlugin: VantlePlugin = {
  id: 'exchange',
  title: 'Exchange',
  tagline: 'Trade KSM and qUSD with other members, wallet to wallet. Test money only',
  order: 27,
  icon: CandlestickChart,
  kind: 'plugin',
  backend: 'An engine on this computer',
  support: supportLink('exchange'),
  lab: true,
  // Loads when the panel is first opened, not with the first page.
  Panel: lazyPanel(() => import('./ExchangePanel').then((m) => m.ExchangePanel), 'Loading the exchange…'),
};
