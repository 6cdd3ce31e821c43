import { forwardRef, type CSSProperties } from 'react';
import { frameAddressAllowed } from './frameAddress';

interface Props {
  src: string;
  title: string;
  /** The sandbox tokens the page needs; nothing more is granted. */
  sandbox: string;
  /** Features the page may use (camera, microphone …); none unless named. */
  allow?: string;
  allowFullScreen?: boolean;
  className?: string;
  style?: CSSProperties;
  onLoad?(): void;
}

/**
 * An outside page in a sandboxed frame. It runs on its own origin, so it
 * can't reach this window or its bridge, and only https pages are shown.
 */
export const OutsideFrame = forwardRef<HTMLIFrameElement, Props>(function OutsideFrame(
  { src, title, sandbox, allow = '', allowFullScreen = false, className, style, onLoad },
  ref,
) {
  if (!frameAddressAllowed(src)) return null;
  return (
    <iframe
      ref={ref}
      src={src}
      title={title}
      sandbox={sandbox}
      allow={allow}
      allowFullScreen={allowFullScreen}
      referrerPolicy="no-referrer"
      className={className}
      style={style}
      onLoad={onLoad}
    />
  );
});
