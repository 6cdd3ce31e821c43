import { EmptyBox, List, Row, Sections, Status, type StatusTone } from '../kit';
import { dayShortMonth } from './dates';

export interface Proposal {
  id?: string;
  what: string;
  status: string;
  by: string;
  at: string;
  why?: string;
  note?: string;
}

const tones: Record<string, StatusTone> = { waiting: 'idle', approved: 'ok', declined: 'danger' };

const isProposal = (p: unknown): p is Proposal => !!p && typeof p === 'object' && typeof (p as Proposal).what === 'string';

/** The changes proposed so far, newest first as the service lists them. */
export function ProposedChanges({ proposals, approvers }: { proposals: unknown[] | undefined; approvers: string }) {
  const list = (proposals ?? []).filter(isProposal).slice(0, 20);
  return (
    <Sections label="Proposed changes" lede={`decided by ${approvers}`}>
      {list.length ? (
        <List>
          {list.map((p, i) => (
            <Row
              key={p.id ?? i}
              title={p.what}
              status={<Status tone={tones[p.status] ?? 'idle'}>{p.status}</Status>}
              detail={`${p.by}, ${dayShortMonth(p.at)}${p.why ? `: ${p.why}` : ''}${p.note ? ` · ${p.note}` : ''}`}
            />
          ))}
        </List>
      ) : (
        <EmptyBox>Nothing proposed yet.</EmptyBox>
      )}
    </Sections>
  );
}
