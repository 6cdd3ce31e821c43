import { Fragment, type ReactNode } from 'react';

/** Label and value pairs in two columns. */
export function Facts({ items }: { items: [ReactNode, ReactNode][] }) {
  return (
    <dl className="kit-facts">
      {items.map(([label, value], i) => (
        <Fragment key={i}>
          <dt>{label}</dt>
          <dd>{value}</dd>
        </Fragment>
      ))}
    </dl>
  );
}
