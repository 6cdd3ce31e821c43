// How long a test waits for what the page will do. The libraries wait one
// second by default, which a busy two-core machine overruns; a wait that is
// met returns at once, so only a real failure takes this long.
export const PATIENCE = 15_000;

/** The longest a member may wait in silence: tests that a notice comes "within ten seconds" step the clock by this, not by the notice's own delay. */
export const TEN_SECONDS = 10_000;
