import { useState } from 'react';
import { Button, Row, Status } from '../kit';
import { readChannel, writeChannel } from './updater';

/** The "Early updates" row of Settings: which channel the next start checks. */
export function EarlyUpdates() {
  const [channel, setChannel] = useState(readChannel);
  const early = channel === 'early';
  const flip = () => {
    const next = early ? 'stable' : 'early';
    writeChannel(next);
    setChannel(next);
  };
  return (
    <Row
      title="Early updates"
      status={early ? <Status tone="ok">on</Status> : <Status tone="idle">off</Status>}
      detail={
        early
          ? 'You get each update the day it is made, before everyone else. If something breaks, tell us and you help everyone who updates after you.'
          : 'You get an update once it has run for a week on early installs without trouble. Turn this on to get them sooner and help test them.'
      }
      actions={<Button onClick={flip}>{early ? 'Turn off' : 'Turn on'}</Button>}
    />
  );
}
