import { Sparkles } from 'lucide-react';
import { activeEdition, instance, supportLink, type VantlePlugin } from '../../src/plugin-api';
import { AgentPanel } from './AgentPanel';

export const agentPlugin: VantlePlugin = {
  id: 'agent',
  title: activeEdition.productName,
  tagline: `Talk to ${instance.name}: get set up and get work done`,
  order: 1,
  icon: Sparkles,
  kind: 'plugin',
  backend: `${instance.name}'s own agent`,
  support: supportLink('agent'),
  Panel: AgentPanel,
};
