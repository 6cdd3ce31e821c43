import { BookOpen } from 'lucide-react';
import { hosts, lazyPanel, supportLink, type VantlePlugin } from '../../src/plugin-api';

export const journalPlugin: VantlePlugin = {
  id: 'journal',
  title: 'Journal',
  tagline: "Ostravine's own writing, filed from the Monday calls",
  order: 38,
  icon: BookOpen,
  kind: 'plugin',
  backend: `${hosts.maker.replace(/^[a-z]+:\/\//, '')}/editorial/ostravine`,
  support: supportLink('journal'),
  // Loads when the panel is first opened, not with the first page.
  Panel: lazyPanel(() => import('./JournalPanel').then((m) => m.JournalPanel), 'Loading the journal…'),
};
