// The page suite in groups, one CTest test each, so CTest spreads them and
// each has its own time limit. A group is whole folders; "core" takes every
// test file no other group names, so a new folder is never left out.
const tests = (folder) => `${folder}/**/*.test.{ts,tsx}`;

const named = {
  money: ['src/chain', 'plugins/onchain', 'plugins/swap', 'plugins/exchange', 'plugins/pay'].map(tests),
  people: ['src/identity', 'src/checkin', 'src/invites', 'src/profile', 'plugins/invite', 'plugins/meet', 'plugins/watch'].map(tests),
  notes: ['src/notes', 'plugins/journal', 'plugins/magazine'].map(tests),
  chat: ['plugins/chat', 'plugins/agent'].map(tests),
};

export const everyTest = ['src/**/*.test.{ts,tsx}', 'plugins/**/*.test.{ts,tsx}'];

/** [{name, include, exclude}] for Vitest's projects; the groups never overlap. */
export const pageGroups = [
  ...Object.entries(named).map(([name, include]) => ({ name, include, exclude: [] })),
  { name: 'core', include: everyTest, exclude: Object.values(named).flat() },
];
