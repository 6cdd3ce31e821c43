import { Page, PageHeader } from '../kit';
import type { ModuleIcon } from './types';

/** A module's screen before it has its own: its title. */
export function titlePanel(title: string, icon: ModuleIcon) {
  return function TitleOnly() {
    return (
      <Page>
        <PageHeader icon={icon} title={title} />
      </Page>
    );
  };
}
