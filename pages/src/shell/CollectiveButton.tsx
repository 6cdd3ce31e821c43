import { lazy, Suspense, useState } from 'react';
import { activeEdition, joinableCollectives, switchCollective } from '../edition/collectives';
import { LoadingLine, Modal } from '../kit';
import { editionLogo } from '../look/skin';
import { useJoinedCollectives } from '../profile/collectives';

// The dialog's list loads when it is first opened, not with the first page.
const CollectivesList = lazy(() => import('../profile/CollectivesList').then((m) => ({ default: m.CollectivesList })));

interface Props {
  name: string;
  logo?: string;
}

const letter = (name: string) => name.slice(0, 1).toUpperCase();

/**
 * The rail's top: the look's logo, else the collective's own, else the first letter of its name.
 * Where more than one collective can be joined it opens the Collectives dialog; on wide windows
 * the other joined collectives sit below it as small logos, one click away.
 */
export function CollectiveButton({ name, logo }: Props) {
  const [open, setOpen] = useState(false);
  const shown = logo || editionLogo(activeEdition);
  const switchable = joinableCollectives.length > 1;
  const others = useJoinedCollectives().filter((e) => e.id !== activeEdition.id);
  return (
    <>
      <button
        type="button"
        className="rail-button rail-collective"
        data-module="collective"
        title={switchable ? `${name}: switch collective` : name}
        aria-label={name}
        onClick={switchable ? () => setOpen(true) : undefined}
      >
        <span className="rail-icon">{shown ? <img className="logo-plate" src={shown} alt="" /> : letter(name)}</span>
        <span className="rail-label">{name}</span>
      </button>
      {others.map((e) => {
        const other = editionLogo(e);
        return (
          <button
            key={e.id}
            type="button"
            className="rail-other-collective"
            data-collective={e.id}
            title={`Open ${e.instance.name}`}
            aria-label={`Open ${e.instance.name}`}
            onClick={() => switchCollective(e.id)}
          >
            {other ? <img className="logo-plate" src={other} alt="" /> : letter(e.instance.name)}
          </button>
        );
      })}
      {open && (
        <Modal title="Collectives" lede="Each keeps its own look, plugins and sign-in." onClose={() => setOpen(false)}>
          <Suspense fallback={<LoadingLine text="Loading your collectives…" />}>
            <CollectivesList />
          </Suspense>
        </Modal>
      )}
    </>
  );
}
