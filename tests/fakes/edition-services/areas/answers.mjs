// Small answer makers the areas share.
export const ok = () => ({ status: 200, body: { ok: true } });
export const json = (body) => () => ({ status: 200, body });
