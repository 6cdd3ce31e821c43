import { CheckCircle2, ChevronDown, ChevronRight, Circle } from 'lucide-react';
import { useState } from 'react';
import { Button, Card, getModule } from '../../src/plugin-api';
import { readFolded, writeFolded } from './engine';
import type { SetupItem } from './setup';

interface Props {
  items: SetupItem[];
  /** Asking is possible (signed in); `busy` while a question is pending. */
  canAsk: boolean;
  busy: boolean;
  ask(question: string): void;
  open(id: string): void;
}

export function SetupCard({ items, canAsk, busy, ask, open }: Props) {
  const [folded, setFolded] = useState(readFolded);
  const done = items.filter((i) => i.done).length;
  const toggle = () => {
    writeFolded(!folded);
    setFolded(!folded);
  };
  return (
    <Card className="agent-setup" tone="quiet">
      <button type="button" className="agent-setup-head" aria-expanded={!folded} onClick={toggle}>
        {folded ? <ChevronRight size={16} aria-hidden /> : <ChevronDown size={16} aria-hidden />}
        <strong>{done === items.length ? "You're set up" : 'Set up what you need'}</strong>
        <span className="agent-setup-count">
          {done} of {items.length}
        </span>
      </button>
      <div className="agent-setup-bar" role="progressbar" aria-valuemin={0} aria-valuemax={items.length} aria-valuenow={done}>
        <span style={{ width: `${items.length ? (100 * done) / items.length : 0}%` }} />
      </div>
      {!folded && (
        <ul className="agent-setup-items">
          {items.map((item) => {
            const place = getModule(item.place);
            return (
              <li key={item.id} data-item={item.id} data-done={item.done}>
                {item.done ? <CheckCircle2 size={16} aria-label="Done" /> : <Circle size={16} aria-label="To do" />}
                <div className="agent-setup-text">
                  <span>{item.title}</span>
                  {!item.done && <span className="agent-setup-hint">{item.hint}</span>}
                </div>
                {!item.done && (
                  <div className="agent-setup-actions">
                    {canAsk && (
                      <Button variant="quiet" disabled={busy} onClick={() => ask(item.ask)}>
                        Ask
                      </Button>
                    )}
                    {place && <Button onClick={() => open(place.id)}>Open {place.title}</Button>}
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </Card>
  );
}
