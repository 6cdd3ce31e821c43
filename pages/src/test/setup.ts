import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// findBy… and waitFor poll until this deadline: generous, as the suite runs on busy machines.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  // Pure-logic tests run in Node, with no page to clean.
  if (typeof window === 'undefined') return;
  cleanup();
  window.localStorage.clear();
  window.sessionStorage.clear();
});
