// What the page's parts do for one another whatever is on screen, set up once
// at the page's start. Kept here rather than run as a module loads: the build
// leaves out a module none of whose exports is used, and what it did on load
// would go with it.
import { turnOffCheckIns } from './checkin/checkins';
import { followMemberSignOut } from './identity/console';
import { onSessionEnd } from './identity/session';
import { installTestHooks } from './testHooks';

export function connectParts(): () => void {
  // Signing out, or a session the door no longer accepts, turns check-ins off.
  const offs = [onSessionEnd((session) => void turnOffCheckIns(session)), followMemberSignOut()];
  if (import.meta.env.MODE === 'test') installTestHooks();
  return () => offs.forEach((off) => off());
}
