// Desktop alerts for new messages, through the page's Notification interface
// (the desktop shell's notifications inside the app, the browser's outside).
import type { MatrixClient, MatrixEvent, Room } from 'matrix-js-sdk';
import { readJson, removeKey, writeJson } from '../../src/plugin-api';
import { shownAsMessage, shownName } from './messages';
import { givenRoomName } from './model';
import { answeredId, withoutQuote } from './relations';
import { ALERTS_KEY } from './session';

export const ALERTS_REFUSED =
  'This computer did not allow alerts. Turn them on for the app in your system\'s notification settings, then try again.';

export const alertsOn = () => readJson(ALERTS_KEY) === 'on';

/** Switches alerts on or off; answers the sentence to show when the computer refuses them. */
export async function setAlerts(on: boolean): Promise<string> {
  if (!on) {
    removeKey(ALERTS_KEY);
    return '';
  }
  writeJson(ALERTS_KEY, 'on');
  let granted = false;
  try {
    granted = typeof Notification !== 'undefined' &&
      (Notification.permission === 'granted' || (await Notification.requestPermission()) === 'granted');
  } catch {
    granted = false;
  }
  if (granted) return '';
  removeKey(ALERTS_KEY);
  return ALERTS_REFUSED;
}

/** What an alert needs to know of the chat connection (the controller is one). */
export interface AlertView {
  client: MatrixClient | null;
  conversationShown: boolean;
  state: { openRoomId: string | null; direct: Map<string, string> };
}

/** Whether the window is shown and has the focus: what the member sees. */
export const windowInView = () => document.visibilityState === 'visible' && document.hasFocus();

/** The alert's title and body for a message, or null when none is due. */
export function alertText(chat: AlertView, event: MatrixEvent, room: Room): { title: string; body: string } | null {
  const client = chat.client;
  // An edit is no new message, and a deleted one has nothing to say.
  if (!client || !alertsOn() || !shownAsMessage(event.getType(), event.getWireContent(), event.isRedacted())) return null;
  const sender = event.getSender() ?? '';
  if (sender === client.getUserId()) return null;
  if (chat.conversationShown && room.roomId === chat.state.openRoomId && windowInView()) return null;
  if (!client.getPushActionsForEvent(event)?.notify) return null;
  const name = shownName(room, sender);
  const title = chat.state.direct.has(room.roomId) ? name : `${name} in ${givenRoomName(room) ?? 'a room'}`;
  const content = event.getContent();
  const body = typeof content.body === 'string' ? content.body : '';
  return { title, body: answeredId(content) ? withoutQuote(body) : body };
}

export function alertFor(chat: AlertView, event: MatrixEvent, room: Room) {
  const text = alertText(chat, event, room);
  if (!text) return;
  try {
    new Notification(text.title, { body: text.body });
  } catch {
    /* an alert that cannot show is not worth an error */
  }
}
