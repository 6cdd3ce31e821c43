import { EmptyBox, Page, PageBody, PageHeader } from '../kit';
import type { ModuleIcon } from './types';

/**
 * A module's screen before it has its own: its title and one honest line on
 * what it will hold (`holds`, for example its tagline).
 */
export function titlePanel(title: string, icon: ModuleIcon, holds?: string) {
  return function TitleOnly() {
    return (
      <Page>
        <PageHeader icon={icon} title={title} />
        <PageBody>
          <EmptyBox>{holds ? `${holds.replace(/\.$/, '')}. This part of the app is not built yet.` : 'This part of the app is not built yet.'}</EmptyBox>
        </PageBody>
      </Page>
    );
  };
}
