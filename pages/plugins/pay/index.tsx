import { Wallet } from 'lucide-react';
import { supportLink } from '../../src/identity/support';
import { titlePanel } from '../../src/registry/TitlePanel';
import type { VantlePlugin } from '../../src/registry/types';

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
