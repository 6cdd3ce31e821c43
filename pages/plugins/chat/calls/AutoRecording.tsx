// A group room that records its calls by itself: whose voices it keeps, and
// the member's own "record me" or "don't record me".
import { useEffect, useState } from 'react';
import { Button, LoadingLine, Notice } from '../../../src/plugin-api';
import { chat } from '../controller';
import { calls } from './controller';
import { personName } from './room';
import { useCalls } from './useCalls';

export function AutoRecording({ roomId }: { roomId: string }) {
  const { optIns, waitingForRecorder } = useCalls();
  const [error, setError] = useState('');
  const client = chat.client;
  const list = optIns[roomId];

  useEffect(() => {
    setError('');
    if (calls.state.optIns[roomId] === undefined) void calls.readOptIns(roomId);
  }, [roomId]);

  if (!client) return null;
  const me = client.getUserId() ?? '';
  const mine = !!list?.includes(me);
  const others = (list ?? []).filter((p) => p !== me).map((p) => personName(client, roomId, p));
  const names = others.join(', ');
  const voice = list == null
    ? null
    : mine
      ? others.length ? `Your voice is kept, and so are ${names}'s.` : 'Your voice is kept.'
      : others.length ? `Your voice is not kept. ${names} said yes.` : 'Your voice is not kept.';

  return (
    <div className="call-auto" role="group" aria-label="Automatic recording">
      <p>This room records its calls by itself, and keeps only the voices of people who said yes.</p>
      {voice === null ? <LoadingLine text="Reading who said yes…" /> : <p>{voice}</p>}
      {list != null && (
        <Button
          size="sm"
          busy={!!waitingForRecorder[roomId]}
          onClick={async () => {
            setError('');
            setError(await calls.recorderWish(roomId, !mine));
          }}
        >
          {mine ? "Don't record me" : 'Record me'}
        </Button>
      )}
      {error && <Notice tone="danger">{error}</Notice>}
    </div>
  );
}
