// The program on this computer: its version and relay, switching it off and
// removing it with every contact and message kept here.
import { Monitor } from 'lucide-react';
import { Button, Facts, Sections, useConfirm } from '../../../src/plugin-api';
import type { SimplexStatus } from './useSimplexStatus';

interface Props {
  status: SimplexStatus;
  busy: boolean;
  act(command: string, args?: Record<string, unknown>): Promise<void>;
}

export function ThisComputer({ status, busy, act }: Props) {
  const { askToConfirm, dialog } = useConfirm();
  const remove = async () => {
    const yes = await askToConfirm({
      title: 'Remove private chats',
      text: 'This deletes your contacts and messages on this computer. The people you talked to keep their own copies.',
      confirmLabel: 'Delete them from this computer',
      tone: 'danger',
    });
    if (yes) await act('simplex_remove');
  };
  return (
    <Sections label="This computer" icon={Monitor}>
      <Facts
        items={[
          ['Program', status.version ?? '-'],
          ['Relay', status.relayHost],
        ]}
      />
      <div className="private-actions">
        <Button disabled={busy} onClick={() => void act('simplex_set_enabled', { enabled: false, name: null })}>
          Switch off private chats
        </Button>
        <Button variant="danger" disabled={busy} onClick={() => void remove()}>
          Remove
        </Button>
      </div>
      {dialog}
    </Sections>
  );
}
