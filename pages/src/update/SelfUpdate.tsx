import { UpdateCard } from './UpdateCard';
import { useUpdater } from './useUpdater';

/** Mounted once by the page shell: the check, the install and the card. */
export function SelfUpdate() {
  return <UpdateCard {...useUpdater()} />;
}
