import { MessageCircle } from 'lucide-react';
import { lazy, Suspense, useState } from 'react';
import { groupWord, IDENTITY_KEY, LoadingLine, Page, PageBody, readJson, supportLink, type PluginContext, type VantlePlugin } from '../../src/plugin-api';

// The chat screen and the Matrix library load when chat is first opened, or
// before that while the window is idle for a signed-in member (after start or
// after signing in), so the first click doesn't wait for them.
type PanelModule = typeof import('./ChatPanel');
let panel: Promise<PanelModule> | undefined;
let loaded: PanelModule | undefined;
const loadPanel = () =>
  (panel ??= import('./ChatPanel').then(
    (m) => (loaded = m),
    (e) => {
      panel = undefined; // a failed load is tried again on opening
      throw e;
    },
  ));
const LazyPanel = lazy(loadPanel);

function warmUp() {
  if ((readJson(IDENTITY_KEY) as { signedIn?: unknown } | undefined)?.signedIn !== true) return;
  loadPanel().catch(() => {});
  import('./controller')
    .then((c) => {
      c.chat.readLoginAhead();
      return c.loadMatrix();
    })
    .catch(() => {});
}

// Not in the page tests; the test build warms up as a member's program does, so its benchmarks see what a member sees.
if (typeof window !== 'undefined' && !import.meta.env.VITEST) {
  const idle = (window as { requestIdleCallback?: (f: () => void, o: { timeout: number }) => void }).requestIdleCallback;
  const later = () => (idle ? idle(warmUp, { timeout: 5000 }) : setTimeout(warmUp, 2000));
  later();
  // A member who signs in later gets the same head start.
  window.addEventListener('vantle:identity', later);
}

/** Chat asked for before its screen is here: what it opens with is read while the screen loads. */
function readAhead() {
  if (!loaded) import('./controller').then((c) => c.chat.readAheadForOpening()).catch(() => {});
  return loaded;
}

function Panel(context: PluginContext) {
  // A chunk already here is shown at once: a suspended lazy panel would be held back even when ready.
  const [ready] = useState(readAhead);
  if (ready) return <ready.default {...context} />;
  return (
    <Suspense
      fallback={
        <Page>
          <PageBody>
            <LoadingLine text="Loading chat…" />
          </PageBody>
        </Page>
      }
    >
      <LazyPanel {...context} />
    </Suspense>
  );
}

export const chatPlugin: VantlePlugin = {
  id: 'chat',
  title: 'Chat',
  tagline: `Talk to the people in your ${groupWord}`,
  order: 20,
  icon: MessageCircle,
  kind: 'plugin',
  backend: 'Matrix homeserver',
  support: supportLink('chat'),
  Panel,
};
