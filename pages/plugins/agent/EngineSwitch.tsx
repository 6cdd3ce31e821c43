import type { Engine } from './engine';

interface Props {
  engine: Engine;
  version: string | null;
  instanceName: string;
  disabled: boolean;
  choose(engine: Engine): void;
}

/** "Answer with": the member's own Claude or the group's model. */
export function EngineSwitch({ engine, version, instanceName, disabled, choose }: Props) {
  const options: [Engine, string, string][] = [
    ['claude', 'Your Claude', version ? `Claude Code on this computer (${version})` : 'Claude Code on this computer'],
    ['group', instanceName, `${instanceName}'s own model`],
  ];
  return (
    <div className="agent-engine" role="radiogroup" aria-label="Answer with">
      <span className="agent-engine-label">Answer with</span>
      {options.map(([value, label, title]) => (
        <button
          key={value}
          type="button"
          role="radio"
          aria-checked={engine === value}
          data-engine={value}
          title={title}
          disabled={disabled}
          onClick={() => choose(value)}
        >
          {label}
        </button>
      ))}
    </div>
  );
}
