import { ArrowLeftRight } from 'lucide-react';
import { lazy } from 'react';
import { supportLink, type VantlePlugin } from '../../src/plugin-api';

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
  // The wallet screens and the chain libraries load when the panel opens.
  Panel: lazy(() => import('./SwapPanel')),
};
