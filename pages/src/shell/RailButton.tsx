import type { CSSProperties, DragEvent, KeyboardEvent, ReactNode } from 'react';

interface Props {
  id: string;
  label: string;
  tooltip: string;
  icon: ReactNode;
  active?: boolean;
  needsUpgrade?: boolean;
  ink?: string;
  className?: string;
  drop?: 'before' | 'after' | null;
  onClick(): void;
  drag?: {
    onDragStart(e: DragEvent<HTMLButtonElement>): void;
    onDragOver(e: DragEvent<HTMLButtonElement>): void;
    onDragLeave(): void;
    onDrop(e: DragEvent<HTMLButtonElement>): void;
    onDragEnd(): void;
    onKeyDown(e: KeyboardEvent<HTMLButtonElement>): void;
  };
}

export function RailButton({ id, label, tooltip, icon, active, needsUpgrade, ink, className, drop, onClick, drag }: Props) {
  return (
    <button
      type="button"
      className={`rail-button prism-hover${className ? ` ${className}` : ''}`}
      data-module={id}
      data-active={active ? 'true' : 'false'}
      data-drop={drop ?? undefined}
      aria-current={active ? 'page' : undefined}
      aria-label={label}
      title={tooltip}
      style={ink ? ({ '--ink-colour': ink } as CSSProperties) : undefined}
      onClick={onClick}
      draggable={!!drag}
      {...drag}
    >
      <span className="rail-icon">{icon}</span>
      <span className="rail-label">{label}</span>
      {needsUpgrade && <span className="rail-upgrade" aria-hidden />}
    </button>
  );
}
