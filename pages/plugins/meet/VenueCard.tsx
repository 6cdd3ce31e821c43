import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Button, Card, checkInAtPlace, CodeDisplay, Field, inputClass, makeVenueAnchor, Notice, placeSteward, useSlowNotice } from '../../src/plugin-api';

interface Place {
  cell: string;
  name: string;
}

function placesOf(cells: unknown[]): Place[] {
  return cells.flatMap((c) => {
    if (typeof c === 'string') return [{ cell: c, name: c }];
    if (c && typeof c === 'object' && typeof (c as Place).cell === 'string')
      return [{ cell: (c as Place).cell, name: typeof (c as Place).name === 'string' ? (c as Place).name : (c as Place).cell }];
    return [];
  });
}

/** A steward's screen: the place's current code, renewed each minute. */
function ShowCode({ place, onStop }: { place: Place; onStop(): void }) {
  const [code, setCode] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const window = useRef<number | null>(null);

  useEffect(() => {
    let live = true;
    const ask = async () => {
      const minute = Math.floor(Date.now() / 60_000);
      if (window.current === minute) return;
      window.current = minute;
      const answer = await makeVenueAnchor(place.cell);
      if (!live) return;
      if ('error' in answer) {
        setFailure(answer.error);
        window.current = null;
      } else {
        setFailure(null);
        setCode(answer.code);
      }
    };
    void ask();
    const timer = setInterval(() => void ask(), 2000);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [place.cell]);

  return (
    <div className="meet-venue-show">
      <span>{place.name} · showing now</span>
      <CodeDisplay code={code ?? '······'} />
      {failure && <Notice tone="danger">{failure}</Notice>}
      <Button variant="quiet" onClick={onStop}>
        Stop showing the code
      </Button>
    </div>
  );
}

/** Checking in at a venue with the code on its screen, and showing a venue's code. */
export function VenueCard() {
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<{ tone: 'ok' | 'danger' | 'muted'; text: string } | null>(null);
  const [places, setPlaces] = useState<Place[]>([]);
  const [showing, setShowing] = useState<Place | null>(null);
  const slow = useSlowNotice(busy);

  useEffect(() => {
    let live = true;
    placeSteward().then((cells) => live && setPlaces(placesOf(cells)), () => {});
    return () => {
      live = false;
    };
  }, []);

  const checkIn = async () => {
    if (code.length !== 6 || busy) return;
    setBusy(true);
    setOutcome(null);
    try {
      const result = await checkInAtPlace(code);
      if (result.status === 'recorded' || result.status === 'already') {
        setOutcome({ tone: 'ok', text: `You're checked in at ${result.name || 'this place'} for today.` });
        setCode('');
      } else if (result.status === 'needs-approval') setOutcome({ tone: 'muted', text: 'Check-ins are off. Turn them on in Profile.' });
      else setOutcome({ tone: 'danger', text: result.error || "That check-in didn't go through." });
    } finally {
      setBusy(false);
    }
  };

  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') void checkIn();
  };

  return (
    <Card className="meet-venue">
      <h3>In the room together</h3>
      <p>At a venue? Type the code on its screen. Only the venue's area is recorded, never where you are.</p>
      <div className="meet-venue-form">
        <Field label="Venue code" hint="Six letters and numbers.">
          <input
            className={inputClass}
            value={code}
            placeholder="CODE"
            maxLength={6}
            onKeyDown={onKey}
            onChange={(e) => setCode(e.target.value.toUpperCase().slice(0, 6))}
          />
        </Field>
        <Button variant="primary" disabled={code.length !== 6} busy={busy} onClick={() => void checkIn()}>
          {busy ? 'Checking…' : 'Check in'}
        </Button>
      </div>
      {slow && <p className="meet-slow">The door is slow to answer. Still trying…</p>}
      {outcome && <Notice tone={outcome.tone}>{outcome.text}</Notice>}
      {places.map((place) =>
        showing?.cell === place.cell ? (
          <ShowCode key={place.cell} place={place} onStop={() => setShowing(null)} />
        ) : (
          <Button key={place.cell} variant="quiet" onClick={() => setShowing(place)}>
            Show the code for {place.name}
          </Button>
        ),
      )}
    </Card>
  );
}
