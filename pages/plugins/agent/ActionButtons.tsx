import { ArrowUpRight } from 'lucide-react';
import { Button, getModule } from '../../src/plugin-api';

/** "Open {module}" for each module an answer points to that this app has. */
export function ActionButtons({ actions, open }: { actions?: string[]; open(id: string): void }) {
  const modules = (actions ?? []).map((id) => getModule(id)).filter((m) => !!m);
  if (!modules.length) return null;
  return (
    <div className="agent-actions">
      {modules.map((m) => (
        <Button key={m.id} trailing={ArrowUpRight} data-open={m.id} onClick={() => open(m.id)}>
          Open {m.title}
        </Button>
      ))}
    </div>
  );
}
