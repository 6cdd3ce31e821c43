// The page's self-update: one check shortly after the first render, the
// install on the member's word, and what's new once after an update.
import { useCallback, useEffect, useRef, useState } from 'react';
import { inDesktopShell, readAppVersion } from '../backend';
import { buildEdition } from '../edition/collectives';
import { writeJson } from '../edition/storage';
import { errorText, percent, readChannel, selfUpdateOn, takeWhatsNew, WHATS_NEW_KEY, type UpdateState } from './updater';

const CHECK_DELAY_MS = 1500;

type UpdaterApi = typeof import('../shell-api/updater');
type ProcessApi = typeof import('../shell-api/process');

export interface Updater {
  state: UpdateState;
  install: () => Promise<void>;
  dismiss: () => void;
}

export function useUpdater(): Updater {
  const [state, setState] = useState<UpdateState>({ status: 'idle' });
  const offer = useRef<{ version: string; notes: string } | null>(null);
  const on = selfUpdateOn(inDesktopShell(), navigator.userAgent, buildEdition.selfUpdate);

  useEffect(() => {
    if (!on) return;
    let live = true;
    void readAppVersion().then((running) => {
      const news = takeWhatsNew(running);
      if (!live || !news) return;
      setState((s) =>
        s.status === 'idle' || s.status === 'checking' || s.status === 'uptodate' ? { status: 'updated', ...news } : s,
      );
    });
    const timer = window.setTimeout(async () => {
      setState((s) => (s.status === 'updated' ? s : { status: 'checking' }));
      try {
        const api: UpdaterApi = await import('../shell-api/updater');
        const update = await api.check({ 'X-Update-Channel': readChannel() });
        if (!live) return;
        if (update) {
          offer.current = { version: update.version, notes: update.body ?? '' };
          setState({ status: 'available', ...offer.current });
        } else {
          setState((s) => (s.status === 'updated' ? s : { status: 'uptodate' }));
        }
      } catch (e) {
        if (live) setState({ status: 'error', message: errorText(e, 'update check failed') });
      }
    }, CHECK_DELAY_MS);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, [on]);

  const install = useCallback(async () => {
    const update = offer.current;
    if (!update) return;
    setState({ status: 'downloading', pct: 0 });
    writeJson(WHATS_NEW_KEY, { version: update.version, notes: update.notes ?? '' });
    let total = 0;
    let received = 0;
    try {
      const api: UpdaterApi = await import('../shell-api/updater');
      await api.downloadAndInstall((event) => {
        if (event.event === 'Started') {
          total = event.data.contentLength ?? 0;
        } else if (event.event === 'Progress') {
          received += event.data.chunkLength;
          setState({ status: 'downloading', pct: percent(received, total) });
        } else {
          setState({ status: 'ready' });
        }
      });
      setState({ status: 'ready' });
      const process: ProcessApi = await import('../shell-api/process');
      await process.relaunch();
    } catch (e) {
      setState({ status: 'error', message: errorText(e, 'update failed') });
    }
  }, []);

  const dismiss = useCallback(() => setState({ status: 'idle' }), []);
  return { state, install, dismiss };
}
