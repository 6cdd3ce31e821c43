// Opening the weekly call: a check-in for being there, then the call in this
// window with a ticket from the sign-in service, or in the system browser.
import { activeEdition, callService, checkIn, hosts, londonDate, reportSessionRejected, ServiceError, serviceUrl } from '../../src/plugin-api';
import { pageBase } from './record';

export interface JitsiTicket {
  domain: string;
  room: string;
  token: string;
}

const CONFIG =
  '#config.disableDeepLinking=true&config.prejoinPageEnabled=false&config.prejoinConfig.enabled=false&config.startWithAudioMuted=true&config.startWithVideoMuted=true&interfaceConfig.MOBILE_APP_PROMO=false';

const HOST_NAME = /^(?=.{1,253}$)[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?(?:\.[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?)*$/i;
const LOOPBACK_WITH_PORT = /^(?:127\.0\.0\.1|localhost):\d{1,5}$/;

/**
 * The room's address, or null when the ticket's domain is not a bare host
 * name (a test build also takes its loopback stand-in, with a port, over http).
 */
export function jitsiAddress(ticket: JitsiTicket, testBuild = import.meta.env.MODE === 'test'): string | null {
  const domain = ticket.domain;
  let origin: string;
  if (testBuild && LOOPBACK_WITH_PORT.test(domain)) origin = `http://${domain}`;
  else if (HOST_NAME.test(domain)) origin = `https://${domain.toLowerCase()}`;
  else return null;
  return `${origin}/${encodeURIComponent(ticket.room)}?jwt=${encodeURIComponent(ticket.token)}${CONFIG}`;
}

/** Whether this web engine can carry a call's sound and video at all. */
export const webRtcAvailable = () => typeof (window as { RTCPeerConnection?: unknown }).RTCPeerConnection === 'function';

export const joinPage = () => serviceUrl(pageBase(hosts.maker), '/sarnic/join');
export const calendarFile = () => serviceUrl(pageBase(hosts.maker), '/sarnIC.ics');

export const CONSENT_FIRST = 'Read and accept the agreement at the door first. It opens in your browser, and next time the call opens here.';
export const OPENED_ELSEWHERE = 'The call could not open here just now, so it opened in your browser.';
export const NO_WEBRTC = "This window can't carry sound or video, so the call opens in your browser.";

/** A door that takes the call and never answers sends the member to the browser after this. */
export const JOIN_WAIT_MS = 20_000;

export type JoinOutcome = { frame: string } | { browser: string; message: string | null };

/** Records attendance (without waiting) and finds where the call opens. */
export async function joinCall(session: string | null): Promise<JoinOutcome> {
  void checkIn('meet', `meet:sarnic-sessions@${londonDate()}`).catch(() => {});
  const page = joinPage();
  if (!session) return { browser: page, message: null };
  if (!webRtcAvailable()) return { browser: page, message: NO_WEBRTC };
  try {
    const answer = await callService<{ jitsi?: Partial<JitsiTicket>; needsConsent?: boolean }>(
      serviceUrl(activeEdition.signIn.pair, 'call'),
      (status) => `the door answered ${status}`,
      { body: { session }, service: 'the door', timeoutMs: JOIN_WAIT_MS },
    );
    if (answer.needsConsent === true) return { browser: page, message: CONSENT_FIRST };
    const j = answer.jitsi;
    if (j && typeof j.domain === 'string' && typeof j.room === 'string' && typeof j.token === 'string' && j.token) {
      const frame = jitsiAddress(j as JitsiTicket);
      if (frame) return { frame };
    }
  } catch (e) {
    if (e instanceof ServiceError && e.status === 401) reportSessionRejected(session);
  }
  return { browser: page, message: OPENED_ELSEWHERE };
}
