import { BookOpen } from 'lucide-react';
import { hosts, supportLink, type VantlePlugin } from '../../src/plugin-api';
import { JournalPanel } from './JournalPanel';

export const journalPlugin: VantlePlugin = {
  id: 'journal',
  title: 'Journal',
  tagline: "Ostravine's own writing, filed from the Monday calls",
  order: 38,
  icon: BookOpen,
  kind: 'plugin',
  backend: `${hosts.maker.replace(/^[a-z]+:\/\//, '')}/editorial/ostravine`,
  support: supportLink('journal'),
  Panel: JournalPanel,
};
