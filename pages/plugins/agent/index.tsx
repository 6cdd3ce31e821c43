import { Sparkles } from 'lucide-react';
import { activeEdition, instance } from '../../src/edition/collectives';
import { supportLink } from '../../src/identity/support';
import { titlePanel } from '../../src/registry/TitlePanel';
import type { VantlePlugin } from '../../src/registry/types';

export const agentPlugin: VantlePlugin = {
  id: 'agent',
  title: activeEdition.productName,
  tagline: `Talk to ${instance.name}: get set up and get work done`,
  order: 1,
  icon: Sparkles,
  kind: 'plugin',
  backend: `${instance.name}'s own agent`,
  support: supportLink('agent'),
  Panel: titlePanel(activeEdition.productName, Sparkles),
};
