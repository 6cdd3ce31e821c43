import { Settings } from 'lucide-react';
import { inDesktopShell } from '../backend';
import { Page, PageBody, PageHeader } from '../kit';
import { Appearance } from './Appearance';
import { PublicChains, TheLedger } from './ledger';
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
        <TheLedger />
        {inDesktopShell() && <PublicChains />}
        <Passwords />
        <YourVersion />
      </PageBody>
    </Page>
  );
}
