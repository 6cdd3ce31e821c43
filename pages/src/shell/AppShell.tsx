import { lazy, Suspense, useCallback, useEffect, useMemo, useState, type MouseEvent } from 'react';
import { SigningHost } from '../chain/SigningHost';
import { activeEdition, instance } from '../edition/collectives';
import { useAccess } from '../checkin/access';
import { useConsole } from '../identity/console';
import { useIdentity } from '../identity/IdentityProvider';
import { useSkin } from '../look/SkinProvider';
import { coreModules, getModule, pluginCatalog } from '../registry/registry';
import type { PluginContext, VantleModule } from '../registry/types';
import { ErrorBoundary } from '../kit';
import { SelfUpdateLater } from '../update/SelfUpdateLater';
import { FeedbackWidget } from './FeedbackWidget';
import { rememberPanel, takeComeBack } from './mainFrame';
import { MainFrameNotice } from './MainFrameNotice';
import { Rail } from './Rail';
import { railPlugins, visibleIds } from './railOrder';
import { useCollapsed } from './useCollapsed';
import { useInstalled } from './useInstalled';
import { useRailOrder } from './useRailOrder';
import './shell.css';

// The Plugins dialog (catalogue, asks, access tables) is code the first screen
// never runs: it loads when the member first opens it.
const PluginCatalogDialog = lazy(() => import('./PluginCatalogDialog').then((m) => ({ default: m.PluginCatalogDialog })));

/** The module shown for an id: a core module or an installed plugin, else Notes. */
export function shownModule(id: string, installed: string[]): VantleModule {
  const m = getModule(id);
  if (m && (m.kind === 'core' || installed.includes(id))) return m;
  return coreModules.find((c) => c.id === 'notes')!;
}

// The focus moves into the panel without the address changing.
function skipToPanel(e: MouseEvent<HTMLAnchorElement>) {
  e.preventDefault();
  document.getElementById('panel')?.focus();
}

export function AppShell() {
  const { identity } = useIdentity();
  const { skin } = useSkin();
  const installedState = useInstalled();
  const { installed } = installedState;
  const railOrder = useRailOrder();
  const { collapsed, toggle } = useCollapsed();
  // A page brought back after the window lost it opens the panel the member had open.
  const [activeId, setActiveId] = useState(() => takeComeBack()?.panel ?? activeEdition.home);
  useEffect(() => rememberPanel(activeId), [activeId]);
  const [catalogOpen, setCatalogOpen] = useState(false);

  const open = useCallback((id: string) => {
    setActiveId(id);
    setCatalogOpen(false);
  }, []);

  const closeCatalog = useCallback(() => setCatalogOpen(false), []);

  // What the rail shows also depends on the member's access levels and the console's sign-in.
  const { me } = useAccess(identity.signedIn ? identity.session : null, 0);
  const consoleState = useConsole();
  const consoleSignedIn = consoleState.kind === 'ready';
  const consoleRole = consoleState.kind === 'ready' ? consoleState.me.role : undefined;
  const levels = me?.levels;
  const plugins = useMemo(
    () =>
      railPlugins(
        pluginCatalog,
        visibleIds(installed, { consoleSignedIn, consoleRole, accessLevel: (id) => levels?.[id] }),
        railOrder.order,
      ),
    [installed, railOrder.order, consoleSignedIn, consoleRole, levels],
  );
  const name = skin.name || instance.name;
  const logo = skin.logo || undefined;
  const context: PluginContext = useMemo(
    () => ({ identity, instance: { slug: instance.slug, name, ...(logo ? { logo } : {}) }, open, installed, catalogue: pluginCatalog }),
    [identity, name, logo, open, installed],
  );
  const module = shownModule(activeId, installed);

  return (
    <div className="app">
      <a className="skip-link" href="#panel" onClick={skipToPanel}>
        Skip to the panel
      </a>
      <div className="spectrum-bar" />
      <MainFrameNotice />
      <div className="app-body">
        <Rail
          name={name}
          logo={logo}
          identity={identity}
          plugins={plugins}
          activeId={module.id}
          collapsed={collapsed}
          open={open}
          move={railOrder.move}
          toggleCollapsed={toggle}
          openCatalog={() => setCatalogOpen(true)}
        />
        <main className="panel-area" id="panel" tabIndex={-1} data-module={module.id}>
          <div className="panel-main">
            {/* Keyed by module, so a failed panel starts afresh when the member comes back to it. */}
            <ErrorBoundary key={module.id} name={module.title} part={module.id}>
              <module.Panel {...context} />
            </ErrorBoundary>
          </div>
          <ErrorBoundary key={`feedback-${module.id}`} name="the suggestion form" part="feedback">
            <FeedbackWidget module={module} identity={identity} />
          </ErrorBoundary>
        </main>
      </div>
      <ErrorBoundary name="the update card" part="update">
        <SelfUpdateLater />
      </ErrorBoundary>
      <ErrorBoundary name="the signing dialog" part="signing">
        <SigningHost findModule={getModule} />
      </ErrorBoundary>
      {catalogOpen && (
        <ErrorBoundary name="the Plugins dialog" part="catalogue">
          <Suspense fallback={null}>
            <PluginCatalogDialog
              installed={installedState}
              rail={{ plugins, custom: railOrder.custom, move: railOrder.move, reset: railOrder.reset }}
              open={open}
              onClose={closeCatalog}
            />
          </Suspense>
        </ErrorBoundary>
      )}
    </div>
  );
}
