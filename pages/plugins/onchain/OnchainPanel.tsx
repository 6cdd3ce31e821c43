// The collective as the chains see it.
import { Blocks, ExternalLink } from 'lucide-react';
import { useState } from 'react';
import { activeEdition, Button, inDesktopShell, openExternal, Page, PageBody, PageHeader, type PluginContext } from '../../src/plugin-api';
import { BuildCallTab } from './BuildCallTab';
import { ChainsTab } from './ChainsTab';
import { GroupTab } from './GroupTab';
import { NetworkPicker, useConsoleNetwork } from './NetworkPicker';
import './onchain.css';

type Tab = 'group' | 'chains' | 'build';

const TAB_TITLES: Record<Tab, string> = { group: 'Your group', chains: 'Chains', build: 'Build a call' };

export function visibleTabs(desktop: boolean, edition: string): Tab[] {
  const tabs: Tab[] = ['group'];
  if (desktop) tabs.push('chains');
  if (desktop && edition === 'vantle') tabs.push('build');
  return tabs;
}

export default function OnchainPanel({ identity, instance, open }: PluginContext) {
  const base = activeEdition.explorer?.base || null;
  const tabs = visibleTabs(inDesktopShell(), activeEdition.id);
  const [tab, setTab] = useState<Tab>('group');
  const [net, setNet] = useConsoleNetwork();
  return (
    <Page>
      <PageHeader
        icon={Blocks}
        eyebrow="on chain"
        title="On chain"
        lede="Your group as the chains see it"
        actions={
          base && (
            <Button icon={ExternalLink} onClick={() => void openExternal(`${base.replace(/\/+$/, '')}/explorer`)}>
              Public page
            </Button>
          )
        }
      />
      <PageBody>
        {tabs.length > 1 && (
          <div className="onchain-tabs" role="tablist" aria-label="On chain">
            {tabs.map((t) => (
              <button key={t} type="button" role="tab" aria-selected={tab === t} className="onchain-tab" onClick={() => setTab(t)}>
                {TAB_TITLES[t]}
              </button>
            ))}
          </div>
        )}
        {tab !== 'group' && <NetworkPicker net={net} onChange={setNet} />}
        {tab === 'group' && <GroupTab explorerBase={base} instance={instance.name} session={identity.signedIn ? identity.session : undefined} />}
        {tab === 'chains' && <ChainsTab key={net} net={net} />}
        {tab === 'build' && <BuildCallTab key={net} net={net} openModule={open} />}
      </PageBody>
    </Page>
  );
}
