// Which engine answers, and whether the set-up list is folded: small
// choices kept per collective.

export type Engine = 'claude' | 'group';

export const ENGINE_KEY = 'vantle.agent.engine.v1';
export const FOLDED_KEY = 'vantle.agent.setup-folded.v1';

function read(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    /* the choice holds for this page only */
  }
}

export const readEngine = (): Engine => (read(ENGINE_KEY) === 'claude' ? 'claude' : 'group');
export const writeEngine = (engine: Engine) => write(ENGINE_KEY, engine);

/** Folded unless the member unfolded it. */
export const readFolded = () => read(FOLDED_KEY) !== '0';
export const writeFolded = (folded: boolean) => write(FOLDED_KEY, folded ? '1' : '0');
