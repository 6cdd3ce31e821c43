// Sends a member's suggestion about a module to the people who build the app.
import { inDesktopShell, readAppVersion } from '../backend';
import { callService, serviceUrl } from '../services/service';

export type FeedbackKind = 'idea' | 'bug' | 'copy';

export interface Feedback {
  plugin: string;
  pluginTitle: string;
  kind: FeedbackKind;
  text: string;
  instance: { slug: string; name: string };
  from: string | null;
  fromDid: string | null;
}

let version: Promise<string> | undefined;

/** "web" in a plain browser, "unknown" when the shell can't say; read once. */
export function feedbackVersion(): Promise<string> {
  version ??= inDesktopShell() ? readAppVersion().then((v) => v ?? 'unknown') : Promise.resolve('web');
  return version;
}

export async function sendFeedback(base: string, feedback: Feedback): Promise<void> {
  const origin = base.trim() || window.location.origin;
  await callService(serviceUrl(origin, '/api/vantle/feedback'), (status) => `The feedback service answered ${status}`, {
    body: { ...feedback, text: feedback.text.trim(), version: await feedbackVersion(), ua: navigator.userAgent },
    expect: 'nothing',
  });
}
