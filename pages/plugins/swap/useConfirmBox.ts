// A box that confirms something holds only for that thing: when what it
// confirms changes, it is cleared, so a tick never carries over to a new
// address or amount the member never looked at.
import { useState } from 'react';

/** `about` names what the box confirms; any change of it clears the tick (changing back does not restore it). */
export function useConfirmBox(about: string): [boolean, (ticked: boolean) => void] {
  const [box, setBox] = useState({ about, ticked: false });
  // Cleared during the render that sees the change, so no render shows a stale tick.
  if (box.about !== about) setBox({ about, ticked: false });
  return [box.about === about && box.ticked, (ticked) => setBox({ about, ticked })];
}
