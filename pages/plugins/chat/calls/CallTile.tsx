// One person in the call: their camera picture, else their initials; the
// border lights while they speak, and a struck microphone shows them muted.
import { MicOff } from 'lucide-react';
import { useEffect, useRef } from 'react';
import type { CallParticipant, CallTrack } from './media';

/** Plays a track in an element of its own while it is shown. */
export function TrackView({ track, kind }: { track: CallTrack; kind: 'video' | 'audio' }) {
  const ref = useRef<HTMLVideoElement & HTMLAudioElement>(null);
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    track.attach(element);
    return () => {
      track.detach(element);
    };
  }, [track]);
  return kind === 'video' ? <video ref={ref} className="call-video" autoPlay playsInline muted /> : <audio ref={ref} autoPlay />;
}

export const initials = (name: string) => name.replace(/^@/, '').slice(0, 2).toUpperCase();

export function CallTile({ participant, name }: { participant: CallParticipant; name: string }) {
  const camera = participant.getTrackPublication('camera');
  const picture = camera?.track && !camera.isMuted ? camera.track : null;
  return (
    <figure className={`call-tile${participant.isSpeaking ? ' call-speaking' : ''}`} aria-label={name}>
      {picture ? <TrackView track={picture} kind="video" /> : <span className="call-initials">{initials(name)}</span>}
      <figcaption>
        {name}
        {!participant.isMicrophoneEnabled && <MicOff size={14} aria-label="muted" />}
      </figcaption>
    </figure>
  );
}
