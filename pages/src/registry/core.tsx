import { NotebookPen, Settings, UserRound } from 'lucide-react';
import { activeEdition } from '../edition/collectives';
import { lazyPanel } from '../kit/lazyPanel';
import type { VantleModule } from './types';

export const coreModules: VantleModule[] = [
  {
    id: 'identity',
    title: 'Profile',
    order: 0,
    tagline: 'Your membership, Tamsel, check-ins and connected accounts',
    icon: UserRound,
    Panel: lazyPanel(() => import('../profile/ProfilePanel').then((m) => m.ProfilePanel), 'Loading your profile…'),
    kind: 'core',
  },
  {
    id: 'notes',
    title: 'Notes',
    order: 1,
    tagline: 'Capture a thought and why it matters, kept on this device',
    icon: NotebookPen,
    Panel: lazyPanel(() => import('../notes/NotesPanel').then((m) => m.NotesPanel), 'Loading your notes…'),
    kind: 'core',
    backend: activeEdition.share ? `On this device, shared with ${activeEdition.share.name} by choice` : 'On this device',
  },
  {
    id: 'settings',
    title: 'Settings',
    order: 2,
    tagline: 'How it looks, the ledger and passwords for other services',
    icon: Settings,
    Panel: lazyPanel(() => import('../settings/SettingsPanel').then((m) => m.SettingsPanel), 'Loading settings…'),
    kind: 'core',
  },
];
