import { useEffect, useState } from 'react';
import { inDesktopShell, readAppVersion } from '../backend';
import { buildEdition } from '../edition/collectives';
import { List, Row, Status } from '../kit';
import { EarlyUpdates } from '../update';

function hostOf(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}

export function YourVersion() {
  const [version, setVersion] = useState<string | null>(null);
  const desktop = inDesktopShell();
  useEffect(() => {
    let live = true;
    void readAppVersion().then((v) => live && setVersion(v && v !== 'unknown' ? v : null));
    return () => {
      live = false;
    };
  }, []);

  return (
    <section className="kit-section" aria-label="Your version">
      <span className="kit-eyebrow">Your version</span>
      <List>
        <Row
          title={version ? `${buildEdition.productName} ${version}` : buildEdition.productName}
          status={desktop ? <Status tone="ok">desktop app</Status> : <Status tone="warn">trying it in a browser</Status>}
          detail={
            desktop
              ? `Updates come from ${hostOf(buildEdition.signIn.approve)}, signed by ${buildEdition.instance.name}. A new one shows at the bottom of the window.`
              : 'The desktop app adds a locked password store, its own check of the ledger, and automatic updates.'
          }
        />
        {desktop && <EarlyUpdates />}
      </List>
    </section>
  );
}
