import { ExternalLink, Map as MapIcon, Newspaper, RefreshCw } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Button, LoadingLine, Notice, Page, PageHeader, callService, hosts, openExternal, useFrameWait } from '../../src/plugin-api';
import './magazine.css';

type View = 'issue' | 'atlas';

const root = hosts.magazine;
export const views: Record<View, { address: string; label: string; loading: string; frameTitle: string; lede: string }> = {
  issue: { address: root, label: 'the issue', loading: 'Loading the issue', frameTitle: 'Tovrin Magazine', lede: 'The live issue, without leaving the window.' },
  atlas: { address: `${root}/atlas`, label: 'the Atlas', loading: 'Drawing the map', frameTitle: 'The Atlas', lede: 'Every piece, drawn around the ideas it shares.' },
};

// The magazine is an outside page: it runs its own scripts and may open
// windows (those go to the system browser), but it can't move the app's window
// away, and being another origin it never reaches the app's own page or commands.
const SANDBOX = 'allow-scripts allow-same-origin allow-popups';

export function MagazinePanel() {
  const [view, setView] = useState<View>('issue');
  const [issue, setIssue] = useState<string | null>(null);
  const [frame, setFrame] = useState(0);
  const current = views[view];
  const wait = useFrameWait(current.address, 'Tovrin Magazine', `${view} ${frame}`);

  useEffect(() => {
    const stop = new AbortController();
    // Read with the services' limit and pace; the issue number is only a nicety, so a failure just leaves it out.
    callService<{ issue?: unknown }>(`${root}/api/health`, (status) => `Tovrin Magazine answered ${status}.`, { signal: stop.signal, service: 'Tovrin Magazine' })
      .then((answer) => {
        const n = answer?.issue;
        if ((typeof n === 'number' && Number.isFinite(n)) || (typeof n === 'string' && n)) setIssue(String(n));
      })
      .catch(() => {});
    return () => stop.abort();
  }, []);

  const show = (next: View) => setView(next);
  const reload = () => setFrame((n) => n + 1);

  return (
    <Page>
      <PageHeader
        icon={Newspaper}
        eyebrow="magazine"
        title={issue ? `Tovrin Magazine · Issue Nº ${issue}` : 'Tovrin Magazine'}
        lede={current.lede}
        actions={
          <>
            {view === 'issue' ? (
              <Button icon={MapIcon} title="Every piece, mapped by the ideas it shares" onClick={() => show('atlas')}>
                Atlas
              </Button>
            ) : (
              <Button icon={Newspaper} title="Back to the issue" onClick={() => show('issue')}>
                Issue
              </Button>
            )}
            <Button icon={RefreshCw} title={`Reload ${current.label}`} onClick={reload}>
              Reload
            </Button>
            <Button icon={ExternalLink} onClick={() => void openExternal(current.address)}>
              Open in browser
            </Button>
          </>
        }
      />
      <div className="magazine-stage">
        {!wait.loaded && (
          <div className="magazine-loading">
            {wait.failure ? (
              <div className="magazine-failed">
                <Notice tone="danger">{wait.failure}</Notice>
                <Button onClick={wait.retry}>Try again</Button>
              </div>
            ) : (
              <>
                <LoadingLine text={current.loading} />
                {wait.slow && <p className="magazine-slow">{wait.slow}</p>}
              </>
            )}
          </div>
        )}
        <iframe
          key={`${view}-${frame}-${wait.attempt}`}
          className="magazine-frame"
          data-loaded={wait.loaded}
          src={current.address}
          title={current.frameTitle}
          sandbox={SANDBOX}
          referrerPolicy="no-referrer"
          onLoad={wait.onLoad}
        />
      </div>
    </Page>
  );
}
