import { Settings } from 'lucide-react';
import { Page, PageBody, PageHeader } from '../kit';
import { Appearance } from './Appearance';
import { Passwords } from './Passwords';
import { YourVersion } from './YourVersion';
import './settings.css';

export function SettingsPanel() {
  return (
    <Page>
      <PageHeader
        icon={Settings}
        eyebrow="settings"
        title="Settings"
        lede="How it looks, the ledger, and passwords for other services."
      />
      <PageBody>
        <Appearance />
        <Passwords />
        <YourVersion />
      </PageBody>
    </Page>
  );
}
