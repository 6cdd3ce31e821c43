import { useState } from 'react';
import { removePassword, type SavedSecret } from '../identity/passwords';
import { Button, FailureNotice, List, readDate, Row, showDate, useConfirm } from '../kit';

const savedOn = (iso: string) => (readDate(iso) ? `saved ${showDate(iso, { day: 'numeric', month: 'short' })}` : '');

export function SavedPasswords({ saved }: { saved: SavedSecret[] }) {
  const [error, setError] = useState('');
  const { askToConfirm, dialog } = useConfirm();
  if (!saved.length) return dialog;

  const remove = async (name: string) => {
    if (!(await askToConfirm({ title: `Remove ${name} from this computer?`, confirmLabel: 'Remove', tone: 'danger' }))) return;
    setError('');
    try {
      await removePassword(name);
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    }
  };

  return (
    <>
      <List>
        {saved.map((s) => (
          <Row
            key={s.name}
            title={<code>{s.name}</code>}
            detail={[s.note, savedOn(s.savedAt)].filter(Boolean).join(' · ')}
            actions={
              <Button variant="danger" title={`Remove ${s.name}`} onClick={() => void remove(s.name)}>
                Remove
              </Button>
            }
          />
        ))}
      </List>
      {error && <FailureNotice text={error} fallback="That did not work. Try again." />}
      {dialog}
    </>
  );
}
