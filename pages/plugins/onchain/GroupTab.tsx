// "Your group": what the explorer read of the group on its chains.
import { useCallback, useEffect, useState } from 'react';
import { Button, Card, Details, EmptyBox, inDesktopShell, LoadingLine, Notice, Row, Sections, shortAddress, showDate, Status, useSlowNotice } from '../../src/plugin-api';
import { ExplorerError, partDetail, readReport, shown, type ExplorerFailure, type ExplorerReport } from './explorer';
import { Members } from './Members';
import { RecountRow } from './RecountRow';

interface Props {
  explorerBase: string | null;
  instance: string;
  session?: string;
}

type Read = { state: 'reading' } | { state: 'read'; report: ExplorerReport } | { state: 'failed'; error: string; kind: ExplorerFailure; details: string | null };

/** What the host did, when it answered with something this app can't use. */
const ANSWERED_BUT: Record<Exclude<ExplorerFailure, 'unreached'>, string> = {
  unreadable: 'answered, but not with anything this app can read',
  'too-big': 'sent more than this app reads',
  'broke-off': 'broke off its answer',
  elsewhere: 'sent this app somewhere else instead of answering',
  'slow-down': 'asks this app to slow down',
};

const WHEN: Intl.DateTimeFormatOptions = { dateStyle: 'medium', timeStyle: 'short' };

/** "{what} · {address}", leaving out whichever the explorer didn't give. */
const holding = (h: { what?: string; address?: string }) => [h.what, h.address && shortAddress(h.address)].filter(Boolean).join(' · ');

export function GroupTab({ explorerBase, instance, session }: Props) {
  const [read, setRead] = useState<Read>({ state: 'reading' });
  const load = useCallback(() => {
    if (!explorerBase) return;
    setRead({ state: 'reading' });
    readReport(explorerBase).then(
      (report) => setRead({ state: 'read', report }),
      (e) =>
        setRead(
          e instanceof ExplorerError
            ? { state: 'failed', error: e.message, kind: e.kind, details: e.details }
            : { state: 'failed', error: 'nothing answered there', kind: 'unreached', details: String(e) },
        ),
    );
  }, [explorerBase]);
  useEffect(load, [load]);
  const slow = useSlowNotice(!!explorerBase && read.state === 'reading');

  if (!explorerBase) return <EmptyBox>{instance} has no explorer of its own yet. It comes with the collective's own address.</EmptyBox>;
  // The host alone, whatever the scheme: an address is no sentence.
  const host = explorerBase.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '');
  if (read.state === 'reading')
    return (
      <>
        <LoadingLine text="Reading the chains" />
        {slow && <p className="onchain-slow">{`${host} is slow to answer. Still trying, for up to a minute…`}</p>}
      </>
    );
  if (read.state === 'failed')
    return (
      <Card className="onchain-failed">
        <h2>{read.kind === 'unreached' ? "Couldn't reach the explorer" : "Couldn't read the explorer's answer"}</h2>
        <p>
          {read.kind === 'unreached'
            ? `${host} didn't answer (${read.error}). Nothing below is a stored figure, so there is nothing to show until it does.`
            : `${host} ${ANSWERED_BUT[read.kind]}. Nothing below is a stored figure, so there is nothing to show until it does.`}
        </p>
        <Details text={read.details} />
        <Button onClick={load}>Try again</Button>
      </Card>
    );

  const { report } = read;
  const group = report.group && !report.group.error ? report.group : null;
  const chainBadge = (part: { error?: string; block?: unknown } | null | undefined) =>
    part?.error ? <Status tone="warn">not read</Status> : part?.block ? <Status tone="ok">read now</Status> : <Status tone="idle">reading</Status>;
  const governed = group?.governedBy;

  return (
    <div className="onchain-group">
      <Sections label="The chains" lede="Each is read when you open this. A chain that doesn't answer says so and never falls back to an old number.">
        <Row title="Kreivo" status={chainBadge(report.group)} detail={partDetail('Membership and governance', report.group)} />
        <Row title="Kusama Asset Hub" status={chainBadge(report.assetHub)} detail={partDetail('Money, contracts and anchors', report.assetHub)} />
        {report.tamsels != null && <Row title="Tamsels chain" status={chainBadge(report.tamsels)} detail={partDetail('Contributions anchored by the group', report.tamsels)} />}
      </Sections>

      {group && (
        <Sections label="The group">
          <Row
            title={group.members?.count === undefined ? 'Members not counted' : `${group.members.count} members`}
            status={group.state && <Status tone="ok">{group.state}</Status>}
            detail={`Community ${shown(group.community)} on Kreivo`}
          />
          {inDesktopShell() && typeof group.community === 'number' && typeof group.members?.count === 'number' && (
            <RecountRow community={group.community} claimed={group.members.count} />
          )}
          <Row
            title="Who can change it"
            detail={
              governed?.kind === 'key'
                ? `One key, ${governed.address ? shortAddress(governed.address) : 'unknown'}, ${governed.isOperator ? "the collective's own operator" : 'not the operator we recorded'}`
                : governed?.kind === 'community'
                  ? `Community ${shown(governed.community)} governs itself`
                  : 'No origin maps to this community'
            }
          />
          {(group.lineage ?? []).map((l, i) => (
            <Row key={i} title={`Part of ${l.name}`} status={<Status tone="ok">on chain</Status>} detail={`Its community account holds membership ${shown(l.item)} of community ${shown(l.community)}`} />
          ))}
          {report.recorded && <Row title="Registered" status={<Status tone="ok">recorded</Status>} detail={`${report.recorded.registered}.${report.recorded.line ? ` ${report.recorded.line}` : ''}`} />}
          <Row title={group.openProposals === undefined ? 'Open proposals not counted' : `${group.openProposals} open proposals`} detail={group.decisionMethod === 'membership' ? 'One member, one vote' : group.decisionMethod} />
        </Sections>
      )}

      <Sections label="What it can prove">
        {(report.proofs ?? []).length === 0 ? (
          <EmptyBox>Nothing recorded yet. The first proof shows here the moment one is written down.</EmptyBox>
        ) : (
          report.proofs!.map((p, i) => (
            <Row
              key={i}
              title={p.label}
              status={<Status tone={p.check?.ok === true ? 'ok' : p.check?.ok === false ? 'danger' : 'idle'}>{p.check?.ok === true ? 'checked' : p.check?.ok === false ? 'does not hold' : 'not read'}</Status>}
              detail={`${p.check?.detail ?? ''}${p.note ? `. ${p.note}` : ''}`}
              actions={p.check?.link && <a href={p.check.link} target="_blank" rel="noreferrer">Chain</a>}
            />
          ))
        )}
      </Sections>

      {report.assetHub && !report.assetHub.error && (
        <Sections label="What it holds" lede="On Kusama Asset Hub: the group's accounts and the contracts it owns.">
          {(report.assetHub.accounts ?? []).map((a, i) => (
            <Row key={`a${i}`} title={a.label} detail={holding(a)} status={<span>{a.qUSD === undefined ? 'qUSD not read' : `${a.qUSD} qUSD`}</span>} />
          ))}
          {(report.assetHub.contracts ?? []).map((c, i) => (
            <Row key={`c${i}`} title={c.label} detail={holding(c)} status={<Status tone={c.deployed ? 'ok' : 'idle'}>{c.deployed === true ? 'deployed' : c.deployed === false ? 'no code' : 'not read'}</Status>} />
          ))}
        </Sections>
      )}

      <Members explorerBase={explorerBase} instance={instance} session={session} />
      {report.readAt && <Notice>{`read ${showDate(report.readAt, WHEN)} · from ${host}`}</Notice>}
      {report.group?.error && <Notice tone="danger">{partDetail('Membership and governance', report.group)}</Notice>}
    </div>
  );
}
