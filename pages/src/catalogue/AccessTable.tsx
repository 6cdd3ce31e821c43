import { accessLevels, type AccessGrid, type AccessLevel, type AccessMe } from '../checkin/access';
import type { VantlePlugin } from '../registry/types';
import { roleHolders } from './roles';

interface Props {
  grid: AccessGrid;
  /** The member's own record: when it lists people, the counts are theirs. */
  me?: AccessMe | null;
  plugins: VantlePlugin[];
  signedIn: boolean;
  pick(plugin: VantlePlugin, roleId: string): void;
}

const holdersText = (role: AccessGrid['roles'][number], me: AccessMe | null | undefined) => {
  if (role.default) return 'everyone signed in';
  const { count } = roleHolders(role, me);
  return `${count} ${count === 1 ? 'person' : 'people'}`;
};

export const levelOf = (value: AccessLevel | undefined) => accessLevels.find((l) => l.value === value);

/** A column per role, a row per installed plugin the grid lists, a level in each cell. */
export function AccessTable({ grid, me, plugins, signedIn, pick }: Props) {
  const listed = plugins.filter((p) => grid.plugins[p.id] || grid.elsewhere?.[p.id]);
  return (
    <div className="catalogue-grid-wrap">
      <table className="catalogue-grid">
        <thead>
          <tr>
            <th scope="col">Plugin</th>
            {grid.roles.map((r) => (
              <th key={r.id} scope="col" title={r.line}>
                {r.name}
                <span className="catalogue-small">{holdersText(r, me)}</span>
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {listed.map((p) => (
            <tr key={p.id} data-plugin={p.id}>
              <th scope="row">
                <p.icon size={16} aria-hidden /> {p.title}
              </th>
              {grid.plugins[p.id] ? (
                grid.roles.map((r) => {
                  const level = levelOf(grid.plugins[p.id][r.id]);
                  const operator = r.id === 'operator';
                  return (
                    <td key={r.id}>
                      <button
                        type="button"
                        className="catalogue-cell"
                        data-role={r.id}
                        disabled={operator || !signedIn}
                        title={operator ? 'The operator runs everything while incubating.' : level ? `${r.name}: ${level.label}, ${level.line}.` : r.name}
                        onClick={() => pick(p, r.id)}
                      >
                        {level?.label ?? '…'}
                      </button>
                    </td>
                  );
                })
              ) : (
                <td colSpan={grid.roles.length} className="catalogue-small">
                  {grid.elsewhere?.[p.id]}
                </td>
              )}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
