// "Your group": what the explorer read of the group on its chains.
import { useCallback, useEffect, useState } from 'react';
import { Button, Card, EmptyBox, inDesktopShell, LoadingLine, Notice, Row, Sections, shortAddress, showDate, Status } from '../../src/plugin-api';
import { ExplorerError, partDetail, readReport, type ExplorerReport } from './explorer';
import { Members } from './Members';
import { RecountRow } from './RecountRow';

interface Props {
  explorerBase: string | null;
  instance: string;
  session?: string;
}

type Read = { state: 'reading' } | { state: 'read'; report: ExplorerReport } | { state: 'failed'; error: string };

const WHEN: Intl.DateTimeFormatOptions = { dateStyle: 'medium', timeStyle: 'short' };

export function GroupTab({ explorerBase, instance, session }: Props) {
  const [read, setRead] = useState<Read>({ state: 'reading' });
  const load = useCallback(() => {
    if (!explorerBase) return;
    setRead({ state: 'reading' });
    readReport(explorerBase).then(
      (report) => setRead({ state: 'read', report }),
      (e) => setRead({ state: 'failed', error: e instanceof ExplorerError ? e.message : String(e) }),
    );
  }, [explorerBase]);
  useEffect(load, [load]);

  if (!explorerBase) return <EmptyBox>{instance} has no explorer of its own yet. It comes with the collective's own address.</EmptyBox>;
  // The host alone, whatever the scheme: an address is no sentence.
  const host = explorerBase.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '');
  if (read.state === 'reading') return <LoadingLine text="Reading the chains" />;
  if (read.state === 'failed')
    return (
      <Card className="onchain-failed">
        <h2>Couldn't reach the explorer</h2>
        <p>{`${host} didn't answer (${read.error}). Nothing below is a stored figure, so there is nothing to show until it does.`}</p>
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
          <Row title={`${group.members?.count ?? 0} members`} status={group.state && <Status tone="ok">{group.state}</Status>} detail={`Community ${group.community} on Kreivo`} />
          {inDesktopShell() && typeof group.community === 'number' && <RecountRow community={group.community} claimed={Number(group.members?.count ?? 0)} />}
          <Row
            title="Who can change it"
            detail={
              governed?.kind === 'key'
                ? `One key, ${shortAddress(governed.address ?? '')}, ${governed.isOperator ? "the collective's own operator" : 'not the operator we recorded'}`
                : governed?.kind === 'community'
                  ? `Community ${governed.community} governs itself`
                  : 'No origin maps to this community'
            }
          />
          {(group.lineage ?? []).map((l, i) => (
            <Row key={i} title={`Part of ${l.name}`} status={<Status tone="ok">on chain</Status>} detail={`Its community account holds membership ${l.item} of community ${l.community}`} />
          ))}
          {report.recorded && <Row title="Registered" status={<Status tone="ok">recorded</Status>} detail={`${report.recorded.registered}. ${report.recorded.line}`} />}
          <Row title={`${group.openProposals ?? 0} open proposals`} detail={group.decisionMethod === 'membership' ? 'One member, one vote' : group.decisionMethod} />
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
            <Row key={`a${i}`} title={a.label} detail={`${a.what} · ${shortAddress(a.address ?? '')}`} status={<span>{`${a.qUSD} qUSD`}</span>} />
          ))}
          {(report.assetHub.contracts ?? []).map((c, i) => (
            <Row key={`c${i}`} title={c.label} detail={`${c.what} · ${shortAddress(c.address ?? '')}`} status={<Status tone={c.deployed ? 'ok' : 'idle'}>{c.deployed === true ? 'deployed' : c.deployed === false ? 'no code' : 'not read'}</Status>} />
          ))}
        </Sections>
      )}

      <Members explorerBase={explorerBase} instance={instance} session={session} />
      {report.readAt && <Notice>{`read ${showDate(report.readAt, WHEN)} · from ${host}`}</Notice>}
      {report.group?.error && <Notice tone="danger">{partDetail('Membership and governance', report.group)}</Notice>}
    </div>
  );
}
