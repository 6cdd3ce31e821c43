// Opens an address in the system browser (a new window in a plain browser).
import { inDesktopShell } from '../backend';

export async function openExternal(url: string): Promise<void> {
  if (inDesktopShell()) {
    try {
      const opener = await import('../shell-api/opener');
      await opener.openUrl(url);
      return;
    } catch {
      /* fall back to a new window below */
    }
  }
  window.open(url, '_blank', 'noopener');
}
