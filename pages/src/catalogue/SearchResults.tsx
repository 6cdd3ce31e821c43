import type { ReactElement } from 'react';
import { Button, EmptyBox, List, LoadingLine, Row, Sections, useSlowNotice } from '../kit';
import type { VantlePlugin } from '../registry/types';
import { Badge } from './Badge';
import type { RegistryReading } from './asks';
import type { RegistryEntry } from './registryTypes';
import { entryMatches, placeLine, pluginMatches, searchWords } from './search';

interface Props {
  text: string;
  instanceName: string;
  hasBase: boolean;
  catalogue: VantlePlugin[];
  registry: RegistryReading;
  row(p: VantlePlugin): ReactElement;
  ask(entry: RegistryEntry | null, title: string): void;
}

/** What a search finds here, what it finds elsewhere, and a way to ask for something new. */
export function SearchResults({ text, instanceName, hasBase, catalogue, registry, row, ask }: Props) {
  const slow = useSlowNotice(hasBase && registry.loading);
  const words = searchWords(text);
  const here = catalogue.filter((p) => pluginMatches(p, words));
  const ids = new Set(catalogue.map((p) => p.id));
  const elsewhere = registry.entries.filter((e) => !ids.has(e.id) && entryMatches(e, words));
  return (
    <>
      <Sections label={`In ${instanceName}`}>
        {here.length ? <List>{here.map(row)}</List> : <EmptyBox>Nothing here matches.</EmptyBox>}
      </Sections>
      <Sections label="Elsewhere" lede="Not in this app yet. Ask, and it can come in a later release.">
        {!hasBase ? (
          <EmptyBox>{instanceName} has no address of its own for the full list yet.</EmptyBox>
        ) : registry.loading ? (
          <LoadingLine text={slow ? 'The full list is slow to come. Still trying…' : 'Looking…'} />
        ) : registry.failed ? (
          <EmptyBox>
            {registry.failure ?? 'The full list could not be read just now.'} <Button onClick={registry.retry}>Try again</Button>
          </EmptyBox>
        ) : elsewhere.length ? (
          <List>
            {elsewhere.map((e) => (
              <Row
                key={e.id}
                title={
                  <span className="catalogue-title">
                    {e.title}
                    {e.lab && <Badge>lab</Badge>}
                  </span>
                }
                detail={`${placeLine(e)} · ${e.tagline}`}
                actions={<Button onClick={() => ask(e, e.title)}>Ask for this</Button>}
              />
            ))}
          </List>
        ) : (
          <EmptyBox>Nothing elsewhere matches either.</EmptyBox>
        )}
      </Sections>
      <div>
        <Button variant="quiet" disabled={!hasBase} onClick={() => ask(null, text.trim())}>
          Nothing that fits? Ask for a new plugin
        </Button>
      </div>
    </>
  );
}
