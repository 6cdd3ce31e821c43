import { accessLevels, Button, Field, inputClass, Notice, pickableRoles, Sections, whoDecides, withArticle, type AccessGrid, type AccessLevel, type AccessMe } from '../../src/plugin-api';

interface Props {
  instanceName: string;
  signedIn: boolean;
  grid: AccessGrid | null;
  /** Why the roles couldn't be read, while there are none. */
  gridError?: string | null;
  readGridAgain?(): void;
  me: AccessMe | null;
  role: string;
  pickRole(role: string): void;
  overrides: Record<string, AccessLevel>;
  pickLevel(plugin: string, level: AccessLevel): void;
  /** The installed plugins the app knows, by id, with their titles. */
  plugins: { id: string; title: string }[];
  signed: boolean;
}

/** What the invitee can do: a role, and their own level on a plugin where it should differ. */
export function RoleSetup({ instanceName, signedIn, grid, gridError, readGridAgain, me, role, pickRole, overrides, pickLevel, plugins, signed }: Props) {
  const chosen = grid?.roles.find((r) => r.id === role);
  const roleName = (chosen?.name ?? role).toLowerCase();
  const lede = !signedIn
    ? `Sign in to set their role and what they can use in ${instanceName}.`
    : !grid
      ? gridError
        ? `Couldn't read ${instanceName}'s roles. The invite still works; they arrive like everyone who signs in.`
        : `Reading ${instanceName}'s roles.`
      : me?.approver
        ? `Their role, and their own level on each plugin where it should differ. You decide changes in ${instanceName}, so this takes effect when they sign in and paste the invite.`
        : `Their role, and their own level on each plugin where it should differ. ${whoDecides(grid.approvers)} it when they arrive; until then they're a member.`;
  return (
    <Sections label="what they can do" lede={lede}>
      {signedIn && !grid && gridError && (
        <div className="invite-roles-failed">
          <Notice tone="danger">{gridError}</Notice>
          <Button onClick={readGridAgain}>Try again</Button>
        </div>
      )}
      {signedIn && grid && (
        <div className="invite-roles">
          <Field label="Role" hint={chosen?.line}>
            <select className={inputClass} value={role} onChange={(e) => pickRole(e.target.value)}>
              {pickableRoles(grid.roles).map((r) => (
                <option key={r.id} value={r.id}>
                  {r.name}
                </option>
              ))}
            </select>
          </Field>
          {plugins
            .filter((p) => grid.plugins[p.id])
            .map((p) => {
              const level = overrides[p.id] ?? grid.plugins[p.id][role];
              return (
                <div key={p.id} className="invite-level-row" data-plugin={p.id}>
                  <span className="invite-level-title">
                    {p.title}
                    {overrides[p.id] && <em> their own, not {roleName}'s</em>}
                  </span>
                  <span className="invite-levels" role="group" aria-label={p.title}>
                    {accessLevels.map((l) => (
                      <Button key={l.value} variant={l.value === level ? 'primary' : 'secondary'} aria-pressed={l.value === level} title={l.line} onClick={() => pickLevel(p.id, l.value)}>
                        {l.label}
                      </Button>
                    ))}
                  </span>
                </div>
              );
            })}
          <p className="invite-small">
            {signed
              ? 'Signed with your check-in key when you copy, so nobody can change it on the way. Operations and Files keep their own list, and the other plugins don\'t check levels yet.'
              : `Leave it as it is and they arrive as ${withArticle(roleName)}, like everyone who signs in.`}
          </p>
        </div>
      )}
    </Sections>
  );
}
