import { Button, EmptyBox, List, LoadingLine, Row, Sections, Status, useSlowNotice, type StatusTone } from '../kit';
import { dayShortMonth } from './dates';
import type { AsksList } from './registryTypes';

const badges: Record<string, [string, StatusTone]> = {
  waiting: ['waiting', 'idle'],
  approved: ['approved', 'ok'],
  building: ['being built', 'live'],
  shipped: ['shipped', 'ok'],
  declined: ['declined', 'warn'],
};

export const askBadge = (status: string): [string, StatusTone] => badges[status] ?? [status, 'idle'];

interface Props {
  instanceName: string;
  hasBase: boolean;
  asks: { list: AsksList | null; read: boolean; failure?: string | null };
  askNew(): void;
  /** Reads the asks again after they could not be read. */
  retry(): void;
}

/** The plugins members have asked for, newest decisions by the collective's approvers. */
export function AsksSection({ instanceName, hasBase, asks, askNew, retry }: Props) {
  const slow = useSlowNotice(hasBase && !asks.read);
  const lede = !hasBase ? 'Waiting on an address of its own' : asks.list?.approvers ? `Decided by ${asks.list.approvers}` : 'Plugins members have asked for';
  return (
    <Sections
      label="Asks"
      lede={lede}
      aside={
        <Button disabled={!hasBase} onClick={askNew}>
          Ask for a plugin
        </Button>
      }
    >
      {!hasBase ? (
        <EmptyBox>Asks are filed with {instanceName}'s own server. They open once it has one.</EmptyBox>
      ) : !asks.read ? (
        <LoadingLine text={slow ? `${instanceName}'s server is slow to answer. Still trying…` : 'Reading the asks.'} />
      ) : !asks.list ? (
        <EmptyBox>
          {asks.failure ?? 'The asks could not be read just now.'} <Button onClick={retry}>Try again</Button>
        </EmptyBox>
      ) : (
        <>
          {/* A list read before stays in view, but never as if it were fresh. */}
          {asks.failure && (
            <p className="catalogue-stale" role="status">
              {asks.failure} <Button onClick={retry}>Try again</Button>
            </p>
          )}
          {asks.list.asks.length === 0 ? (
            <EmptyBox>Nobody has asked for anything yet.</EmptyBox>
          ) : (
            <List>
              {asks.list.asks.slice(0, 8).map((a) => {
                const [word, tone] = askBadge(a.status);
                return (
                  <Row
                    key={a.id}
                    title={a.title}
                    status={<Status tone={tone}>{word}</Status>}
                    detail={
                      <>
                        <span className="catalogue-need">{a.need}</span>
                        <span className="catalogue-by">
                          {a.by} · {dayShortMonth(a.at)}
                          {a.note ? ` · ${a.note}` : ''}
                        </span>
                      </>
                    }
                  />
                );
              })}
            </List>
          )}
        </>
      )}
    </Sections>
  );
}
