import { X } from 'lucide-react';
import { buildEdition } from '../edition/collectives';
import { Button } from '../kit';
import type { Updater } from './useUpdater';
import './update.css';

/** The corner card: an update on offer, its download, the restart, and what's new after it. */
export function UpdateCard({ state, install, dismiss }: Updater) {
  if (state.status === 'available' || state.status === 'updated') {
    const offered = state.status === 'available';
    return (
      <aside className="update-card" role="status" aria-label={offered ? 'Update available' : `What's new in ${state.version}`}>
        <div className="update-card-strip" />
        <div className="update-card-head">
          <strong>{offered ? 'Update available' : `What's new in ${state.version}`}</strong>
          <button type="button" className="update-card-close" title={offered ? 'Later' : 'Close'} aria-label={offered ? 'Later' : 'Close'} onClick={dismiss}>
            <X size={16} aria-hidden />
          </button>
        </div>
        {offered && <p className="update-card-line">{`${buildEdition.productName} ${state.version} is ready to install.`}</p>}
        {state.notes.trim() && <div className="update-card-notes">{state.notes.trim()}</div>}
        {offered && (
          <Button variant="primary" onClick={() => void install()}>
            Update and restart
          </Button>
        )}
      </aside>
    );
  }
  if (state.status === 'downloading' || state.status === 'ready') {
    const downloading = state.status === 'downloading';
    return (
      <aside className="update-card" role="status" aria-live="polite">
        <div className="update-card-strip" />
        <p className="update-card-line">
          <span className="update-card-spinner" aria-hidden />
          {downloading ? 'Downloading update…' : 'Restarting…'}
        </p>
        {downloading && (
          <div className="update-card-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={state.pct}>
            <div style={{ width: `${state.pct}%` }} />
          </div>
        )}
      </aside>
    );
  }
  return null;
}
