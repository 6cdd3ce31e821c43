import { lazy, Suspense, type ComponentType } from 'react';
import { LoadingLine } from './LoadingLine';
import { Page } from './Page';
import { PageBody } from './PageBody';

/**
 * A panel whose code loads when it is first shown, not with the first page.
 * `load` picks the panel out of its module; `loading` says in place what is
 * coming ("Loading the journal…") until it is there.
 */
export function lazyPanel<P extends object>(load: () => Promise<ComponentType<P>>, loading: string): ComponentType<P> {
  const Loaded = lazy(() => load().then((Panel) => ({ default: Panel })));
  function LazyPanel(props: P) {
    return (
      <Suspense
        fallback={
          <Page>
            <PageBody>
              <LoadingLine text={loading} />
            </PageBody>
          </Page>
        }
      >
        <Loaded {...props} />
      </Suspense>
    );
  }
  return LazyPanel;
}
