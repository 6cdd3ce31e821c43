import { afterEach, vi } from 'vitest';
import { resetHostPace } from '../services/pace';
import { PATIENCE } from './patience';

const waitFor = vi.waitFor;
vi.waitFor = ((callback, options) =>
  waitFor(callback, typeof options === 'number' ? options : { timeout: PATIENCE, ...options })) as typeof vi.waitFor;

// Each test meets its hosts afresh, not paced by an earlier test's failures.
afterEach(() => resetHostPace());

// Pure-logic files run in Node, without a document or the rendering library.
if (typeof window !== 'undefined') {
  const { cleanup, configure } = await import('@testing-library/react');
  configure({ asyncUtilTimeout: PATIENCE });
  afterEach(() => {
    cleanup();
    window.localStorage.clear();
    window.sessionStorage.clear();
  });
}
