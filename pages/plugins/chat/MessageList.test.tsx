// The message list draws only the rows around the view: a bounded number
// however many messages arrive, the same rows kept as new ones come, and the
// older ones brought in, in order, as the member scrolls back.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatMessage } from './messages';
import { Composer } from './Composer';
import { MessageList, scrollForKey } from './MessageList';
import { MAX_ROWS, OVERSCAN, ROW_ESTIMATE, rowWindow } from './virtual';

const VIEW = 400;
const START = Date.UTC(2026, 0, 5, 9);

const message = (i: number): ChatMessage => ({
  id: `$e${i}`,
  sender: i % 3 ? '@bob:hs' : '@ada:hs',
  body: `message ${i}`,
  ts: START + i * 100000,
  mine: false,
  name: 'Bob',
  mentions: [],
  forMe: false,
  pending: false,
  edited: false,
  answers: null,
});
const messages = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => message(from + i));

const shownIds = (container: HTMLElement) => [...container.querySelectorAll<HTMLElement>('[data-message-id]')].map((r) => r.dataset.messageId);
const scroller = (container: HTMLElement) => container.querySelector<HTMLElement>('.chat-messages')!;

beforeEach(() => {
  // The test's window has no layout: a view 400 px high over content taller than any list here.
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(VIEW);
  vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockReturnValue(10_000_000);
});
afterEach(() => vi.restoreAllMocks());

describe('which rows are drawn', () => {
  it.each([
    ['an empty list', 0, 0, false, { start: 0, end: 0, before: 0, after: 0 }],
    ['the end of a long list', 1000, 0, true, { start: 1000 - Math.ceil((VIEW + OVERSCAN) / 50), end: 1000 }],
    ['the middle, with a margin either side', 1000, 500 * 50, false, { start: 500 - OVERSCAN / 50, end: 500 + (VIEW + OVERSCAN) / 50 }],
    ['the start', 1000, 0, false, { start: 0, end: (VIEW + OVERSCAN) / 50 }],
  ])('%s', (_, count, top, atEnd, expected) => {
    const shown = rowWindow(Array(count).fill(50), top, VIEW, atEnd);
    expect(shown).toMatchObject(expected);
    expect(shown.before + (shown.end - shown.start) * 50 + shown.after).toBe(count * 50);
  });

  it('never draws more than its cap, even for rows of a pixel', () => {
    expect(rowWindow(Array(5000).fill(1), 0, 2000, true)).toMatchObject({ start: 5000 - MAX_ROWS, end: 5000 });
  });
});

describe('the message list', () => {
  it('holds a bounded number of rows however many messages arrive, keeping the rows it already drew', () => {
    const props = { roomId: '!r:hs', onLaidOut() {} };
    const view = render(<MessageList {...props} messages={messages(0, 10)} />);
    // The first message of the day stands under its date; grouped ones show no name.
    expect(view.container.querySelectorAll('.chat-day')).toHaveLength(1);
    expect(view.container.querySelectorAll('[data-grouped]').length).toBeGreaterThan(0);
    const bound = Math.ceil((VIEW + 2 * OVERSCAN) / ROW_ESTIMATE) + 2;
    let previousLast: HTMLElement | null = null;
    for (const count of [10, 200, 2000, 5000, 5001]) {
      view.rerender(<MessageList {...props} messages={messages(0, count)} />);
      const ids = shownIds(view.container);
      expect(ids.length).toBeLessThanOrEqual(bound);
      // The newest rows, in order, ending with the last message.
      expect(ids).toEqual(messages(count - ids.length, count).map((m) => m.id));
      if (previousLast && count === 5001) expect(view.container.querySelector('[data-message-id="$e4999"]')).toBe(previousLast);
      previousLast = view.container.querySelector<HTMLElement>(`[data-message-id="$e${count - 1}"]`);
    }
  });

  it('brings older messages in, in order, as the member scrolls back, and asks for more near the top', () => {
    const nearStart = vi.fn();
    const following = vi.fn();
    const all = messages(0, 3000);
    const props = { roomId: '!r:hs', onLaidOut() {}, onNearStart: nearStart, onFollowing: following };
    const view = render(<MessageList {...props} messages={all.slice(1000)} history="more" />);
    const el = scroller(view.container);
    expect(nearStart).not.toHaveBeenCalled();

    for (const top of [1500 * ROW_ESTIMATE, 700 * ROW_ESTIMATE, 0]) {
      act(() => {
        el.scrollTop = top;
        fireEvent.scroll(el);
      });
      const ids = shownIds(view.container);
      const first = 1000 + Math.max(0, Math.floor(top / ROW_ESTIMATE) - Math.ceil(OVERSCAN / ROW_ESTIMATE));
      expect(ids[0]).toBe(`$e${first}`);
      expect(ids).toEqual(all.slice(first, first + ids.length).map((m) => m.id));
    }
    expect(following).toHaveBeenLastCalledWith(false);
    expect(nearStart).toHaveBeenCalled();

    // The older page arrives above; the list still reads in order from the oldest.
    view.rerender(<MessageList {...props} messages={all} history="start" />);
    act(() => {
      el.scrollTop = 0;
      fireEvent.scroll(el);
    });
    const ids = shownIds(view.container);
    expect(ids).toEqual(all.slice(0, ids.length).map((m) => m.id));
    expect(view.queryByText('Latest messages')).toBeNull();
  });
});

it('shows a message whose time the server sent unreadable, its time as unknown', () => {
  const odd = [{ ...message(1), ts: Number.NaN }, { ...message(2), sender: '@ada:hs', ts: START }];
  const view = render(<MessageList roomId="!r:hs" onLaidOut={() => {}} messages={odd} />);
  expect(shownIds(view.container)).toEqual(['$e1', '$e2']);
  expect(view.getAllByText('unknown').length).toBeGreaterThan(0);
});

it('shows whom a reply answers and that a message was edited, apart from its text', () => {
  const reply = { ...message(1), body: 'Yes, at 15:00.', answers: { userId: '@ada:hs', name: 'Ada' }, edited: true };
  const view = render(<MessageList roomId="!r:hs" onLaidOut={() => {}} messages={[reply]} />);
  expect(view.container.querySelector('.chat-body')!.textContent).toBe('Yes, at 15:00.');
  expect(view.getByText('In reply to Ada')).toBeTruthy();
  expect(view.getByText('Edited')).toBeTruthy();
});

it('scrolls from the keyboard: the list is a labelled stop of Tab, its keys scroll it, and so do the composer\'s page keys', () => {
  const list = { current: null as HTMLDivElement | null };
  render(
    <>
      <MessageList roomId="!r:hs" onLaidOut={() => {}} messages={messages(0, 100)} listRef={list} />
      <Composer name="Members" value="" onChange={() => {}} onSend={() => {}} onPageKey={(key) => scrollForKey(list.current, key, true)} />
    </>,
  );
  const region = screen.getByRole('region', { name: 'Messages' });
  expect(region.tabIndex).toBe(0);
  const moves: [HTMLElement, string, number][] = [
    [region, 'PageUp', -(VIEW - 40)],
    [region, 'ArrowUp', -40],
    [region, 'ArrowDown', 40],
    [region, 'PageDown', VIEW - 40],
    [region, 'a', 0],
    [screen.getByRole('textbox', { name: 'Message Members' }), 'PageUp', -(VIEW - 40)],
    [screen.getByRole('textbox', { name: 'Message Members' }), 'ArrowUp', 0],
  ];
  for (const [target, key, by] of moves) {
    act(() => {
      region.scrollTop = 5000;
    });
    fireEvent.keyDown(target, { key });
    expect([key, region.scrollTop - 5000]).toEqual([key, by]);
  }
});
