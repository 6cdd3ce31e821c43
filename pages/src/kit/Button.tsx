import { LoaderCircle } from 'lucide-react';
import type { ButtonHTMLAttributes, ReactNode, Ref } from 'react';
import type { ModuleIcon } from '../registry/types';

interface Props extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: 'primary' | 'secondary' | 'danger' | 'quiet';
  size?: 'sm' | 'md';
  icon?: ModuleIcon;
  trailing?: ModuleIcon;
  busy?: boolean;
  children?: ReactNode;
  ref?: Ref<HTMLButtonElement>;
}

export function Button({ variant = 'secondary', size = 'sm', icon: Icon, trailing: Trailing, busy = false, disabled, className, type = 'button', children, ...rest }: Props) {
  const iconSize = size === 'md' ? 16 : 14;
  const prism = variant === 'quiet' ? '' : ' prism-hover';
  return (
    <button
      {...rest}
      type={type}
      className={`kit-button${prism}${className ? ` ${className}` : ''}`}
      data-variant={variant}
      data-size={size}
      disabled={disabled || busy}
      aria-busy={busy || undefined}
    >
      {busy ? <LoaderCircle size={iconSize} className="kit-spin" aria-hidden /> : Icon && <Icon size={iconSize} aria-hidden />}
      {children}
      {Trailing && <Trailing size={iconSize} aria-hidden />}
    </button>
  );
}
