import { Wallet } from 'lucide-react';
import { supportLink, titlePanel, type VantlePlugin } from '../../src/plugin-api';

export const payPlugin: VantlePlugin = {
  id: 'pay',
  title: 'Pay',
  tagline: 'Your wallet: balances, a card and payments',
  order: 25,
  icon: Wallet,
  kind: 'plugin',
  backend: 'Tovrin Pay',
  support: supportLink('pay'),
  Panel: titlePanel('Pay', Wallet),
};
