import { Blocks } from 'lucide-react';
import { lazy } from 'react';
import { supportLink, type VantlePlugin } from '../../src/plugin-api';

export const onchainPlugin: VantlePlugin = {
  id: 'onchain',
  title: 'On chain',
  tagline: 'Your group as the chains see it',
  order: 60,
  icon: Blocks,
  kind: 'plugin',
  backend: "infra/services/explorer, on the collective's own address, and the light client on this computer",
  support: supportLink('onchain'),
  signs: ['paseo'],
  Panel: lazy(() => import('./OnchainPanel')),
};
