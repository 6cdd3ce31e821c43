import { Send, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { instance } from '../edition/collectives';
import type { Identity } from '../identity/identity';
import { openExternal } from '../identity/openExternal';
import { anyModalOpen, Button, Card, Notice, inputClass } from '../kit';
import type { VantleModule } from '../registry/types';
import { sendFeedback, type FeedbackKind } from './feedback';

const KINDS: [FeedbackKind, string][] = [
  ['idea', 'Idea'],
  ['bug', 'Bug'],
  ['copy', 'Copy'],
];

type SendState = 'idle' | 'sending' | 'sent' | 'failed';

export interface FeedbackDraft {
  kind: FeedbackKind;
  text: string;
}

interface Props {
  module: VantleModule;
  identity: Identity;
  base: string;
  /** Kept by the opener, so a closed card's words are there when it opens again. */
  draft: FeedbackDraft;
  setDraft(draft: FeedbackDraft): void;
  /** `hadFocus`: the focus was in the card, so it goes back to "Suggest". */
  onClose(hadFocus: boolean): void;
}

/** The open "Suggest a change" card: the kind, the words and sending them. */
export function FeedbackCard({ module, identity, base, draft, setDraft, onClose }: Props) {
  const [state, setState] = useState<SendState>('idle');
  const closeTimer = useRef<number | undefined>(undefined);
  const card = useRef<HTMLDivElement>(null);
  const { kind, text } = draft;
  const title = module.title;

  useEffect(() => () => window.clearTimeout(closeTimer.current), []);
  // Opening puts the cursor in the text.
  useEffect(() => card.current?.querySelector('textarea')?.focus(), []);

  const close = () => onClose(!!card.current?.contains(document.activeElement));

  // Escape closes the card while the focus is in it or nowhere in particular,
  // unless a modal above it takes the key.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented || anyModalOpen()) return;
      const at = document.activeElement;
      if (at && at !== document.body && !card.current?.contains(at)) return;
      e.preventDefault();
      close();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  });

  const send = async () => {
    if (!text.trim() || state === 'sending') return;
    setState('sending');
    try {
      await sendFeedback(base, {
        plugin: module.id,
        pluginTitle: title,
        kind,
        text,
        instance: { slug: instance.slug, name: instance.name },
        from: identity.handle,
        fromDid: identity.did,
      });
      setState('sent');
      setDraft({ kind, text: '' });
      closeTimer.current = window.setTimeout(close, 1800);
    } catch {
      setState('failed');
    }
  };

  return (
    <Card ref={card} className="feedback-card" role="dialog" aria-label="Suggest a change">
      <div className="feedback-head">
        <div>
          <strong>Suggest a change</strong> <span className="feedback-to">to {title}</span>
        </div>
        <Button variant="quiet" icon={X} aria-label="Close" onClick={close} />
      </div>
      {module.lab && <p className="feedback-lab">{title} is in the lab: early, for testing, and it may change. Bug reports help most.</p>}
      <div className="feedback-kinds" role="radiogroup" aria-label="Kind">
        {KINDS.map(([k, label]) => (
          <Button
            key={k}
            role="radio"
            aria-checked={kind === k}
            data-active={kind === k}
            variant={kind === k ? 'primary' : 'secondary'}
            onClick={() => setDraft({ kind: k, text })}
          >
            {label}
          </Button>
        ))}
      </div>
      <textarea
        className={inputClass}
        rows={4}
        value={text}
        placeholder={`What would make ${title} better?`}
        onChange={(e) => {
          setDraft({ kind, text: e.target.value });
          if (state === 'failed') setState('idle');
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && (e.metaKey || e.ctrlKey)) {
            e.preventDefault();
            void send();
          }
        }}
      />
      {state === 'failed' && <Notice tone="danger">Couldn't send. Check your connection and try again.</Notice>}
      {state === 'sent' && <Notice tone="ok">Sent. Thank you.</Notice>}
      <div className="feedback-foot">
        <span>Goes to the people who build {instance.name}'s app.</span>
        <Button variant="primary" icon={Send} busy={state === 'sending'} disabled={!text.trim()} onClick={() => void send()}>
          Send
        </Button>
      </div>
      {module.support && (
        <div className="feedback-support">
          Help or a bug in {title}?{' '}
          <a
            href={module.support.href}
            onClick={(e) => {
              e.preventDefault();
              void openExternal(module.support!.href);
            }}
          >
            {module.support.label}
          </a>
        </div>
      )}
    </Card>
  );
}
