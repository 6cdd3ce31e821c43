import { Button, Row } from '../kit';
import type { VantlePlugin } from '../registry/types';
import { Badge } from './Badge';

interface Props {
  plugin: VantlePlugin;
  market: boolean;
  installed: boolean;
  standard: boolean;
  install(id: string): void;
  uninstall(id: string): void;
  open(id: string): void;
}

/** One of the app's own plugins: add it, or remove and open it. */
export function PluginRow({ plugin: p, market, installed, standard, install, uninstall, open }: Props) {
  return (
    <Row
      icon={<p.icon size={18} aria-hidden />}
      title={
        <span className="catalogue-title" data-plugin={p.id}>
          {p.title}
          {p.lab && <Badge>lab</Badge>}
          {p.needsUpgrade && <Badge>needs the larger app</Badge>}
        </span>
      }
      detail={market ? `By Tovrin · free · ${p.tagline}` : p.tagline}
      actions={
        installed ? (
          <>
            {!standard && <Button onClick={() => uninstall(p.id)}>Remove</Button>}
            <Button variant="primary" onClick={() => open(p.id)}>
              Open
            </Button>
          </>
        ) : (
          <Button variant="primary" onClick={() => install(p.id)}>
            Add
          </Button>
        )
      }
    />
  );
}
