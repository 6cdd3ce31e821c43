import type { ThemeMode } from '../look/theme';
import { useTheme } from '../look/useTheme';

const MODES: [ThemeMode, string][] = [
  ['light', 'Light'],
  ['dark', 'Dark'],
  ['system', 'Same as this computer'],
];

export function ThemeSwitch() {
  const { mode, setMode } = useTheme();
  return (
    <div className="settings-switch" role="radiogroup" aria-label="Theme">
      {MODES.map(([m, label]) => (
        <button
          key={m}
          type="button"
          role="radio"
          aria-checked={mode === m}
          data-active={mode === m}
          className="settings-switch-option prism-hover"
          onClick={() => setMode(m)}
        >
          {label}
        </button>
      ))}
    </div>
  );
}
