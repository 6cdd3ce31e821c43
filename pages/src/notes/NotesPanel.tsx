import { NotebookPen } from 'lucide-react';
import { Page, PageHeader } from '../kit';

export function NotesPanel() {
  return (
    <Page>
      <PageHeader icon={NotebookPen} eyebrow="notes" title="Notes" />
    </Page>
  );
}
