import { ArrowLeftRight } from 'lucide-react';
import { supportLink, titlePanel, type VantlePlugin } from '../../src/plugin-api';

export const swapPlugin: VantlePlugin = {
  id: 'swap',
  title: 'Swap',
  tagline: 'Swap KSM and qUSD in one step, against the pool on the chain. Test money only',
  order: 26,
  icon: ArrowLeftRight,
  kind: 'plugin',
  backend: 'Asset Hub, read on this computer',
  support: supportLink('swap'),
  lab: true,
  signs: ['paseo', 'kusama'],
  Panel: titlePanel('Swap', ArrowLeftRight),
};
