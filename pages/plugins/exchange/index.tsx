import { CandlestickChart } from 'lucide-react';
import { supportLink, type VantlePlugin } from '../../src/plugin-api';
import { ExchangePanel } from './ExchangePanel';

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
  Panel: ExchangePanel,
};
