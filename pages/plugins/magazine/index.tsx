import { Newspaper } from 'lucide-react';
import { lazyPanel, supportLink, type VantlePlugin } from '../../src/plugin-api';

export const magazinePlugin: VantlePlugin = {
  id: 'magazine',
  title: 'Magazine',
  tagline: 'Read the live issue of Tovrin Magazine',
  order: 40,
  icon: Newspaper,
  kind: 'plugin',
  backend: 'Tovrin Magazine (live broadsheet)',
  support: supportLink('magazine'),
  // Loads when the panel is first opened, not with the first page.
  Panel: lazyPanel(() => import('./MagazinePanel').then((m) => m.MagazinePanel), 'Loading the magazine…'),
};
