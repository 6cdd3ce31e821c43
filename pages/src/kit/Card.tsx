import type { HTMLAttributes, Ref } from 'react';

export function Card({ tone = 'plain', className, ...rest }: HTMLAttributes<HTMLDivElement> & { tone?: 'plain' | 'quiet' | 'dashed'; ref?: Ref<HTMLDivElement> }) {
  return <div {...rest} className={`kit-card${className ? ` ${className}` : ''}`} data-tone={tone} />;
}
