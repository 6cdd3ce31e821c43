import { Newspaper } from 'lucide-react';
import { supportLink, type VantlePlugin } from '../../src/plugin-api';
import { MagazinePanel } from './MagazinePanel';

export const magazinePlugin: VantlePlugin = {
  id: 'magazine',
  title: 'Magazine',
  tagline: 'Read the live issue of Tovrin Magazine',
  order: 40,
  icon: Newspaper,
  kind: 'plugin',
  backend: 'Tovrin Magazine (live broadsheet)',
  support: supportLink('magazine'),
  Panel: MagazinePanel,
};
