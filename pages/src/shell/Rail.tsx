import { PanelLeftClose, PanelLeftOpen, Plus, UserRound } from 'lucide-react';
import { activeEdition } from '../edition/collectives';
import type { Identity } from '../identity/identity';
import { inkColour } from '../look/colours';
import { getModule } from '../registry/registry';
import type { VantlePlugin } from '../registry/types';
import { CollectiveButton } from './CollectiveButton';
import { RailButton } from './RailButton';
import { RailPlugins } from './RailPlugins';
import { railLabel, railTooltip } from './railText';

interface Props {
  name: string;
  logo?: string;
  identity: Identity;
  plugins: VantlePlugin[];
  activeId: string;
  collapsed: boolean;
  open(id: string): void;
  move(current: string[], id: string, index: number): void;
  toggleCollapsed(): void;
  openCatalog(): void;
}

/** "Ada Lovelace" → "AL", "ada.lovelace" → "AL", "Ada" → "A". */
export function initials(name: string): string {
  const words = name.replace(/^@/, '').split(/[\s._-]+/).filter(Boolean);
  if (!words.length) return '';
  const first = Array.from(words[0])[0];
  const last = words.length > 1 ? Array.from(words[words.length - 1])[0] : '';
  return `${first}${last}`.toUpperCase();
}

function CoreButton({ id, activeId, open }: { id: string; activeId: string; open(id: string): void }) {
  const m = getModule(id)!;
  return (
    <RailButton
      id={id}
      label={railLabel(m)}
      tooltip={railTooltip(m)}
      icon={<m.icon size={20} strokeWidth={1.75} aria-hidden />}
      ink={inkColour(id)}
      active={activeId === id}
      onClick={() => open(id)}
    />
  );
}

export function Rail({ name, logo, identity, plugins, activeId, collapsed, open, move, toggleCollapsed, openCatalog }: Props) {
  const handle = identity.signedIn ? identity.handle : null;
  return (
    <nav className="rail" data-collapsed={collapsed} aria-label="Modules">
      <div className="rail-group">
        <CollectiveButton name={name} logo={logo} />
        <CoreButton id="notes" activeId={activeId} open={open} />
        <div className="rail-divider" role="separator" />
        <RailPlugins plugins={plugins} activeId={activeId} open={open} move={move} />
        <RailButton
          id="plugins"
          label="Plugins"
          tooltip="Add a plugin"
          icon={<Plus size={20} strokeWidth={1.75} aria-hidden />}
          onClick={openCatalog}
        />
      </div>
      <div className="rail-group">
        <RailButton
          id="collapse"
          className="rail-collapse"
          label="Collapse"
          tooltip={collapsed ? 'Show names (Ctrl+\\)' : 'Icons only (Ctrl+\\)'}
          icon={collapsed ? <PanelLeftOpen size={20} strokeWidth={1.75} aria-hidden /> : <PanelLeftClose size={20} strokeWidth={1.75} aria-hidden />}
          onClick={toggleCollapsed}
        />
        <CoreButton id="settings" activeId={activeId} open={open} />
        <RailButton
          id="identity"
          label="Profile"
          tooltip={handle ? `Profile: signed in as ${handle}` : `Profile: sign in to ${activeEdition.productName}`}
          icon={handle ? <span className="rail-profile-letters">{initials(handle)}</span> : <UserRound size={20} strokeWidth={1.75} aria-hidden />}
          ink={inkColour('identity')}
          active={activeId === 'identity'}
          onClick={() => open('identity')}
        />
      </div>
    </nav>
  );
}
