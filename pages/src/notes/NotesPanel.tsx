import { NotebookPen } from 'lucide-react';
import { useEffect, useState } from 'react';
import { activeEdition } from '../edition/collectives';
import { Page, PageBody, PageHeader, Status } from '../kit';
import type { PluginContext } from '../registry/types';
import { PersonalTab } from './PersonalTab';
import { SharedTab } from './SharedTab';
import './notes.css';

type Tab = 'personal' | 'shared';

export function NotesPanel({ identity }: PluginContext) {
  const [tab, setTab] = useState<Tab>('personal');
  // Vault sync is off in this build, so the check fails as soon as it starts.
  const [vaultChecked, setVaultChecked] = useState(false);
  useEffect(() => setVaultChecked(true), []);
  const share = activeEdition.share;
  const lede = share
    ? `Capture a thought and why it matters. Kept on this device. Share a note with ${share.name} when you want to, and take it back whenever you like.`
    : 'Capture a thought and why it matters. Kept on this device, for you alone.';

  const tabButton = (id: Tab, label: string) => (
    <button type="button" role="tab" aria-selected={tab === id} className="notes-tab" onClick={() => setTab(id)}>
      {label}
    </button>
  );

  return (
    <Page>
      <PageHeader
        icon={NotebookPen}
        eyebrow="notes"
        title="Notes"
        lede={lede}
        actions={
          vaultChecked ? (
            <Status tone="idle">On this device</Status>
          ) : (
            <Status tone="idle" pulse>
              Checking the vault
            </Status>
          )
        }
      >
        <div className="notes-tabs" role="tablist" aria-label="Notes">
          {tabButton('personal', 'Personal')}
          {tabButton('shared', 'Shared')}
        </div>
      </PageHeader>
      <PageBody>
        <div role="tabpanel">{tab === 'personal' ? <PersonalTab identity={identity} /> : <SharedTab handle={identity.handle} />}</div>
      </PageBody>
    </Page>
  );
}
