import { Newspaper } from 'lucide-react';
import { supportLink, titlePanel, type VantlePlugin } from '../../src/plugin-api';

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
