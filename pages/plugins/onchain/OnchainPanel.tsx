// The collective as the chains see it.
import { Blocks, ExternalLink } from 'lucide-react';
import { activeEdition, Button, openExternal, Page, PageBody, PageHeader, type PluginContext } from '../../src/plugin-api';
import { GroupTab } from './GroupTab';

export default function OnchainPanel({ identity, instance }: PluginContext) {
  const base = activeEdition.explorer?.base || null;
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
        <GroupTab explorerBase={base} instance={instance.name} session={identity.signedIn ? identity.session : undefined} />
      </PageBody>
    </Page>
  );
}
