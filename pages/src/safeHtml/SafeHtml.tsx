import { useMemo, type MouseEvent } from 'react';
import { openExternal } from '../identity/openExternal';
import { safeLink } from './link';
import { sanitizeHtml } from './sanitize';

interface Props {
  html: string;
  /** Where the HTML's relative links point. */
  base?: string;
  className?: string;
}

/** Outside HTML, sanitised, whose links open in the system browser and never in the window. */
export function SafeHtml({ html, base, className }: Props) {
  const clean = useMemo(() => sanitizeHtml(html, { base }), [html, base]);
  const follow = (event: MouseEvent<HTMLDivElement>) => {
    if (event.type === 'auxclick' && event.button !== 1) return;
    const anchor = (event.target as Element | null)?.closest?.('a');
    if (!anchor) return;
    event.preventDefault();
    const link = safeLink(anchor.getAttribute('href') ?? '', base);
    if (link) void openExternal(link);
  };
  return <div className={className} onClick={follow} onAuxClick={follow} dangerouslySetInnerHTML={{ __html: clean }} />;
}
