import { joinableCollectives } from '../edition/collectives';

interface Props {
  name: string;
  logo?: string;
  onOpen?: () => void;
}

/** The rail's top: the collective's logo, else the first letter of its name. */
export function CollectiveButton({ name, logo, onOpen }: Props) {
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
      <span className="rail-icon">{logo ? <img src={logo} alt="" /> : name.slice(0, 1).toUpperCase()}</span>
      <span className="rail-label">{name}</span>
    </button>
  );
}
