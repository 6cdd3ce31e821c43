import { Wallet } from 'lucide-react';
import { lazyPanel, supportLink, type VantlePlugin } from '../../src/plugin-api';

export const payPlugin: VantlePlugin = {
  id: 'pay',
  title: 'Pay',
  tagline: 'Your wallet: balances, a card and payments',
  order: 25,
  icon: Wallet,
  kind: 'plugin',
  backend: 'Tovrin Pay',
  support: supportLink('pay'),
  // Loads when the panel is first opened, not with the first page.
  Panel: lazyPanel(() => import('./PayPanel').then((m) => m.PayPanel), 'Loading the wallet…'),
};
