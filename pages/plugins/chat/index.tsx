import { MessageCircle } from 'lucide-react';
import { lazy, Suspense } from 'react';
import { groupWord, LoadingLine, Page, PageBody, supportLink, type PluginContext, type VantlePlugin } from '../../src/plugin-api';

// The chat screen and the Matrix library load when chat is first opened.
const ChatPanel = lazy(() => import('./ChatPanel'));

function Panel(context: PluginContext) {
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
      <ChatPanel {...context} />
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
