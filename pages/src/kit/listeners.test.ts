// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { createListeners } from './listeners';

describe('a store\'s listeners', () => {
  it('tells every listener once per change, and no longer after it unsubscribes, even from inside a notice', () => {
    const store = createListeners();
    const heard: string[] = [];
    let stopB = () => {};
    const stopA = store.subscribe(() => {
      heard.push('a');
      stopB();
    });
    stopB = store.subscribe(() => heard.push('b'));
    store.subscribe(() => heard.push('c'));
    // The same function twice counts once, as a set of listeners does.
    const d = () => heard.push('d');
    store.subscribe(d);
    store.subscribe(d);

    store.notify();
    expect(heard).toEqual(['a', 'b', 'c', 'd']);
    heard.length = 0;
    stopA();
    store.notify();
    expect(heard).toEqual(['c', 'd']);
  });
});
