// A stand-in for the shell's page bridge: every command goes to `answer`,
// which may return a value, throw a text (a rejection) or return a promise.
// Events are sent with `emit`.
export type Answer = (cmd: string, args: Record<string, unknown>) => unknown;

export function fakeBridge(answer: Answer) {
  const calls: [string, Record<string, unknown>][] = [];
  const listeners = new Map<number, { event: string; fn: (e: { event: string; id: number; payload: unknown }) => void }>();
  let nextId = 1;
  window.__VANTLE_IPC__ = {
    invoke: async (cmd: string, args: unknown) => {
      const a = (args ?? {}) as Record<string, unknown>;
      if (cmd === 'plugin:event|listen') return nextId++;
      if (cmd === 'plugin:event|unlisten') return null;
      calls.push([cmd, a]);
      return answer(cmd, a);
    },
    listen(event, id, fn) {
      listeners.set(id, { event, fn: fn as never });
    },
    unlisten(_event, id) {
      listeners.delete(id);
    },
  };
  return {
    calls,
    /** The arguments of every call of one command. */
    of: (cmd: string) => calls.filter(([c]) => c === cmd).map(([, a]) => a),
    emit(event: string, payload: unknown) {
      for (const [id, l] of listeners) if (l.event === event) l.fn({ event, id, payload });
    },
    remove() {
      delete window.__VANTLE_IPC__;
    },
  };
}
