/** The member's mark on the identity card: rings around the first letter of the name. */
export function IdentityMark({ name }: { name: string }) {
  const initial = (name.trim().slice(0, 1) || '?').toUpperCase();
  return (
    <svg className="profile-mark" width="120" height="120" viewBox="0 0 120 120" role="img" aria-label={`${initial}'s mark`}>
      <circle cx="60" cy="60" r="58" fill="var(--raise)" stroke="var(--line)" />
      <circle cx="60" cy="60" r="44" fill="none" stroke="var(--line-strong, var(--muted))" strokeDasharray="2 4" />
      <circle cx="60" cy="60" r="34" fill="none" stroke="var(--line-strong, var(--muted))" strokeDasharray="2 4" />
      <circle cx="60" cy="60" r="24" fill="var(--card)" stroke="var(--line-strong, var(--muted))" />
      <text x="60" y="60" textAnchor="middle" dominantBaseline="central" fontSize="22" fontWeight="500" fill="var(--fg)">
        {initial}
      </text>
    </svg>
  );
}
