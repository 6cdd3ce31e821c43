// A token's round mark: fixed colours for the known ones, a hue from the name otherwise.

const FIXED: Record<string, string> = { KSM: '#111111', PAS: '#e6007a', qUSD: '#1f9d55', OVT: '#d97706' };

export function tokenColour(symbol: string): string {
  if (FIXED[symbol]) return FIXED[symbol];
  let h = 0;
  for (const c of symbol) h = (h * 31 + c.charCodeAt(0)) % 360;
  return `hsl(${h} 60% 42%)`;
}

export function TokenMark({ symbol }: { symbol: string }) {
  return (
    <span className="swap-mark" style={{ background: tokenColour(symbol) }} aria-hidden>
      {symbol === 'qUSD' ? '$' : symbol.slice(0, 1)}
    </span>
  );
}
