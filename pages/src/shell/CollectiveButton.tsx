import { activeEdition, joinableCollectives } from '../edition/collectives';
import { editionLogo } from '../look/skin';

interface Props {
  name: string;
  logo?: string;
  onOpen?: () => void;
}

/** The rail's top: the look's logo, else the collective's own, else the first letter of its name. */
export function CollectiveButton({ name, logo, onOpen }: Props) {
  const shown = logo || editionLogo(activeEdition);
  const switchable = joinableCollectives.length > 1 && !!onOpen;
  return (
    <button
      type="button"
      className="rail-button rail-collective"
      data-module="collective"
      title={switchable ? `${name}: switch collective` : name}
      aria-label={name}
      onClick={switchable ? onOpen : undefined}
    >
      <span className="rail-icon">{shown ? <img className="logo-plate" src={shown} alt="" /> : name.slice(0, 1).toUpperCase()}</span>
      <span className="rail-label">{name}</span>
    </button>
  );
}
