import { useEffect, useRef, useState } from 'react';
import { Button, Field, inputClass, Notice } from '../kit';
import { decodeSkin, encodeSkin } from '../look/skinCode';
import { useSkin } from '../look/SkinProvider';

export function ShareSkin() {
  const { skin, set } = useSkin();
  const [copied, setCopied] = useState(false);
  const [pasted, setPasted] = useState('');
  const [failed, setFailed] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  const code = encodeSkin(skin);

  useEffect(() => () => window.clearTimeout(timer.current), []);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(code);
      setCopied(true);
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(() => setCopied(false), 1600);
    } catch {
      /* copying is a convenience: the code stays on screen */
    }
  };

  const apply = () => {
    const decoded = decodeSkin(pasted);
    if (!decoded) {
      setFailed(true);
      return;
    }
    set(decoded);
    setPasted('');
  };

  return (
    <Field group label="Share with your group" hint="Send this code. Anyone who pastes it gets the same look.">
      <span className="settings-share">
        <code className="settings-code">{code}</code>
        <Button onClick={() => void copy()}>{copied ? 'Copied' : 'Copy'}</Button>
      </span>
      <span className="settings-share">
        <input
          className={inputClass}
          value={pasted}
          placeholder="Paste a code"
          aria-label="Paste a code"
          onChange={(e) => {
            setPasted(e.target.value);
            setFailed(false);
          }}
        />
        <Button disabled={!pasted.trim()} onClick={apply}>Apply</Button>
      </span>
      {failed && <Notice tone="danger">That code didn't work. Was it copied in full?</Notice>}
    </Field>
  );
}
