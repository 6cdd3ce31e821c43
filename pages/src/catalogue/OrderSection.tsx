import { ArrowDown, ArrowUp } from 'lucide-react';
import { Button, List, Row, Sections } from '../kit';
import type { VantlePlugin } from '../registry/types';

export interface RailOrderControls {
  /** The plugins on the rail, as it shows them. */
  plugins: VantlePlugin[];
  custom: boolean;
  move(current: string[], id: string, index: number): void;
  reset(): void;
}

/** The rail's plugins in their order, with a step up or down for each. */
export function OrderSection({ rail }: { rail: RailOrderControls }) {
  const ids = rail.plugins.map((p) => p.id);
  if (ids.length < 2) return null;
  return (
    <Sections
      label="Order"
      lede="How they sit in the sidebar on this computer. You can also drag them there."
      aside={rail.custom ? <Button variant="quiet" onClick={rail.reset}>Usual order</Button> : undefined}
    >
      <List>
        {rail.plugins.map((p, i) => (
          <Row
            key={p.id}
            icon={<span className="catalogue-order-number">{i + 1}</span>}
            title={p.title}
            actions={
              <>
                <Button variant="quiet" icon={ArrowUp} aria-label={`Move ${p.title} up`} disabled={i === 0} onClick={() => rail.move(ids, p.id, i - 1)} />
                <Button
                  variant="quiet"
                  icon={ArrowDown}
                  aria-label={`Move ${p.title} down`}
                  disabled={i === ids.length - 1}
                  onClick={() => rail.move(ids, p.id, i + 1)}
                />
              </>
            }
          />
        ))}
      </List>
    </Sections>
  );
}
