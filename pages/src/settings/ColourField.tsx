import { Field } from '../kit';

interface Props {
  label: string;
  hint: string;
  value: string;
  fallback: string;
  onChange(colour: string): void;
}

/** A colour picker with its hexadecimal text, marked "default" while the skin leaves it empty. */
export function ColourField({ label, hint, value, fallback, onChange }: Props) {
  const shown = value || fallback;
  return (
    <Field label={label} hint={hint}>
      <span className="settings-colour">
        <input type="color" value={shown} onChange={(e) => onChange(e.target.value)} />
        <code>{shown}</code>
        {!value && <span className="settings-default">default</span>}
      </span>
    </Field>
  );
}
