import { Wallet } from 'lucide-react';
import { supportLink, type VantlePlugin } from '../../src/plugin-api';
import { PayPanel } from './PayPanel';

export const payPlugin: VantlePlugin = {
  id: 'pay',
  title: 'Pay',
  tagline: 'Your wallet: balances, a card and payments',
  order: 25,
  icon: Wallet,
  kind: 'plugin',
  backend: 'Tovrin Pay',
  support: supportLink('pay'),
  Panel: PayPanel,
};
