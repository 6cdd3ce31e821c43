import type { ReactNode } from 'react';

export const inputClass = 'kit-input';

/** A label with an optional hint above its input. */
export function Field({ label, hint, children }: { label: ReactNode; hint?: ReactNode; children: ReactNode }) {
  return (
    <label className="kit-field">
      <span className="kit-field-label">{label}</span>
      {hint && <span className="kit-field-hint">{hint}</span>}
      {children}
    </label>
  );
}
