import { Newspaper } from 'lucide-react';
import { supportLink } from '../../src/identity/support';
import { titlePanel } from '../../src/registry/TitlePanel';
import type { VantlePlugin } from '../../src/registry/types';

export const magazinePlugin: VantlePlugin = {
  id: 'magazine',
  title: 'Magazine',
  tagline: 'Read the live issue of Tovrin Magazine',
  order: 40,
  icon: Newspaper,
  kind: 'plugin',
  backend: 'Tovrin Magazine (live broadsheet)',
  support: supportLink('magazine'),
  Panel: titlePanel('Magazine', Newspaper),
};
