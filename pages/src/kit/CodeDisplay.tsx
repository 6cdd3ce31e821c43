/** A large spaced-out code, such as a pairing code. */
export function CodeDisplay({ code }: { code: string }) {
  return <div className="kit-code">{code}</div>;
}
