import { MessageSquarePlus } from 'lucide-react';
import { lazy, Suspense, useEffect, useRef, useState } from 'react';
import { instance } from '../edition/collectives';
import type { Identity } from '../identity/identity';
import { Button } from '../kit';
import type { VantleModule } from '../registry/types';
import type { FeedbackDraft } from './FeedbackCard';

// The card's code comes when "Suggest" is first pressed, not with the first page.
const FeedbackCard = lazy(() => import('./FeedbackCard').then((m) => ({ default: m.FeedbackCard })));

/** "Suggest" under every panel. Mounted afresh for each module, so a switch resets it. */
interface Props {
  module: VantleModule;
  identity: Identity;
  /** The collective's web service; tests point it at a fake. */
  base?: string;
}

export function FeedbackWidget({ module, identity, base = instance.ostravineBase }: Props) {
  const [open, setOpen] = useState(false);
  const [draft, setDraft] = useState<FeedbackDraft>({ kind: 'idea', text: '' });
  const suggest = useRef<HTMLButtonElement>(null);
  const refocus = useRef(false);

  // Closing from inside the card hands the focus back to "Suggest".
  useEffect(() => {
    if (!open && refocus.current) suggest.current?.focus();
    refocus.current = false;
  }, [open]);

  const close = (hadFocus: boolean) => {
    refocus.current = hadFocus;
    setOpen(false);
  };

  return (
    <div className="feedback-bar">
      {open ? (
        <Suspense fallback={null}>
          <FeedbackCard module={module} identity={identity} base={base} draft={draft} setDraft={setDraft} onClose={close} />
        </Suspense>
      ) : (
        <Button ref={suggest} variant="quiet" icon={MessageSquarePlus} title={`Suggest a change to ${module.title}`} onClick={() => setOpen(true)}>
          Suggest
        </Button>
      )}
    </div>
  );
}
