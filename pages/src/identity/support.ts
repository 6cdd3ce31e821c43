// Where a member reports a problem with a module.
import { hosts } from '../edition/hosts';

export interface SupportLink {
  label: string;
  href: string;
}

export function supportLink(id: string): SupportLink {
  const query = new URLSearchParams({ title: `[${id}] ` }).toString();
  return { label: 'Report it on GitHub', href: `${hosts.issueTracker}/issues/new?${query}` };
}

export function emailSupportLink(id: string, address = hosts.partnerContact): SupportLink {
  return { label: `Email ${address}`, href: `mailto:${address}?subject=${encodeURIComponent(`[${id}] `)}` };
}
