// A companion program's failure (the full node, the exchange engine, the
// messaging program) as a panel says it: a sentence in our words that names
// what failed, with the back end's own words always kept for "Details". The
// back end's texts are written for a log ("the signature isn't a minisign
// signature"), so even a plain one never leads.

export interface CompanionNames {
  /** The program as a sentence starts with it: "The exchange engine". */
  program: string;
  /** What the member does to give it up: "switch it off". */
  off: string;
}

/** A failure the panel knows better words for: tried before the common ones. */
export type FailureRule = readonly [RegExp, string];

export function companionFailure(
  error: string | null | undefined,
  names: CompanionNames,
  rules: readonly FailureRule[] = [],
): { lead: string; details: string | null } {
  const details = error?.trim() || null;
  const { program, off } = names;
  const lower = program.charAt(0).toLowerCase() + program.slice(1);
  const common: FailureRule[] = [
    [/^couldn't (reach|fetch) /, `Couldn't download ${lower}. Check your connection, then try again.`],
    // The program's own last words may say anything: what happened to it comes first.
    [/ stopped \(/, `${program} keeps stopping. Try again, and if it stops again, ${off}.`],
    [/never opened/, `${program} started but never answered. Try again, or ${off}.`],
    [/wouldn't start|no free port/, `${program} couldn't start on this computer. Try again, or ${off}.`],
    // The download, the program it unpacks to, or the manifest was past its limit.
    [/larger than|more than this app (reads|takes)/, `The download of ${lower} was larger than this app takes, so nothing was installed. Try again later.`],
    [
      /signature|manifest|trust|checked against|version|isn't newer/,
      `The download of ${lower} didn't pass this app's checks, so nothing was installed. Try again later.`,
    ],
    [/^no .+ for \S+ yet$/, `There is no ${lower.replace(/^the /, '')} for this computer yet.`],
  ];
  const hit = details ? [...rules, ...common].find(([test]) => test.test(details)) : undefined;
  return { lead: hit ? hit[1] : `${program} hit a problem. Try again, or ${off}.`, details };
}
