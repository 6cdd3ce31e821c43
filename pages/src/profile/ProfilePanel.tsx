import { UserRound } from 'lucide-react';
import { Page, PageHeader } from '../kit';

export function ProfilePanel() {
  return (
    <Page>
      <PageHeader icon={UserRound} eyebrow="profile" title="Profile" />
    </Page>
  );
}
