import { Blocks } from 'lucide-react';
import { supportLink } from '../../src/identity/support';
import { titlePanel } from '../../src/registry/TitlePanel';
import type { VantlePlugin } from '../../src/registry/types';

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
  Panel: titlePanel('On chain', Blocks),
};
