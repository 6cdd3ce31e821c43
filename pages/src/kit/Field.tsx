import type { ReactNode } from 'react';

export const inputClass = 'kit-input';

interface Props {
  label: ReactNode;
  hint?: ReactNode;
  /** Several controls under one label: a group, so a click on the text opens none of them. */
  group?: boolean;
  children: ReactNode;
}

/** A label with an optional hint above its input. */
export function Field({ label, hint, group = false, children }: Props) {
  const inner = (
    <>
      <span className="kit-field-label">{label}</span>
      {hint && <span className="kit-field-hint">{hint}</span>}
      {children}
    </>
  );
  if (group)
    return (
      <div className="kit-field" role="group" aria-label={typeof label === 'string' ? label : undefined}>
        {inner}
      </div>
    );
  return <label className="kit-field">{inner}</label>;
}
