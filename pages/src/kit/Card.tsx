import type { HTMLAttributes } from 'react';

export function Card({ tone = 'plain', className, ...rest }: HTMLAttributes<HTMLDivElement> & { tone?: 'plain' | 'quiet' | 'dashed' }) {
  return <div {...rest} className={`kit-card${className ? ` ${className}` : ''}`} data-tone={tone} />;
}
