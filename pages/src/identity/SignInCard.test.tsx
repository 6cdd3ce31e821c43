import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { TEN_SECONDS } from '../test/patience';
import { PACE_CAP_MS } from '../services/pace';
import { fakeClock, fakeShell, holdAnswers, loadPage, useDoor } from '../test/door';

const door = useDoor();

async function mountCard() {
  const shell = fakeShell();
  fakeClock();
  await loadPage();
  const { SignInCard } = await import('./SignInCard');
  const onSignedIn = vi.fn();
  const view = render(<SignInCard onSignedIn={onSignedIn} lede="You were signed out." />);
  return { shell, onSignedIn, view };
}

// After a failure the card's host is asked again only after a wait: a member presses again a little later.
const aMomentLater = () => act(() => door.advance(PACE_CAP_MS));

const press = async (name: string) => {
  fireEvent.click(screen.getByRole('button', { name }));
  await act(() => door.settle());
};

describe('the sign-in card', () => {
  it('opens the approval page, shows the code split in two, and hands on the approved sign-in', async () => {
    const { shell, onSignedIn } = await mountCard();
    expect(screen.getByText(/Your browser opens 127\.0\.0\.1:47801\. Approve with your passkey and come back signed in\./)).toBeTruthy();
    expect(screen.getByText(/You were signed out\./)).toBeTruthy();
    await press('Sign in with your passkey');

    const code = await door.waitForCode('sign-in');
    expect(screen.getByText('Approve in your browser')).toBeTruthy();
    expect(screen.getByText(`${code.slice(0, 4)}-${code.slice(4)}`)).toBeTruthy();
    expect(screen.getByText(/Check 127\.0\.0\.1:47801 shows this code/)).toBeTruthy();
    const url = `http://127.0.0.1:47801/ostravine/app-link?code=${code}`;
    expect(shell.opened).toEqual([url]);
    await press('Open the page again');
    expect(shell.opened).toEqual([url, url]);

    const { session } = await door.approve(code);
    await act(() => door.advance(2000));
    expect(onSignedIn).toHaveBeenCalledWith({ userId: 'u-ada', displayName: 'Ada', session, exp: expect.any(Number) });
    expect(screen.getByRole('button', { name: 'Sign in with your passkey' })).toBeTruthy();
  });

  it('shows why a start failed, and goes back quietly on Cancel', async () => {
    await door.script({ path: '/api/sarnic/app/pair/start', status: 503, body: { error: 'The door is closed for repairs.' }, times: 1 });
    await door.script({ path: '/api/sarnic/app/pair/start', status: 500, body: { error: 'internal' }, times: 1 });
    const { onSignedIn } = await mountCard();
    await press('Sign in with your passkey');
    expect(screen.getByRole('alert').textContent).toBe('The door is closed for repairs.');
    // A bare code word is no sentence: ours leads, the word stays behind Details.
    await aMomentLater();
    await press('Sign in with your passkey');
    expect(screen.getByRole('alert').textContent).toBe('The sign-in service had a problem. Try again in a moment.');
    expect(document.querySelector('.kit-details')?.textContent).toBe('Detailsinternal');

    await aMomentLater();
    await press('Sign in with your passkey');
    await door.waitForCode('sign-in');
    await press('Cancel');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('button', { name: 'Sign in with your passkey' })).toBeTruthy();
    await act(() => door.advance(6000));
    expect(await door.calls('poll')).toEqual([]);
    expect(onSignedIn).not.toHaveBeenCalled();
  });

  it('stops polling when it goes away', async () => {
    const { view } = await mountCard();
    await press('Sign in with your passkey');
    await door.waitForCode('sign-in');
    view.unmount();
    await door.advance(6000);
    expect(await door.calls('poll')).toEqual([]);
  });

  it('says in plain words when the sign-in service cannot be reached, and notes it under the spinner after a few failed polls', async () => {
    const { onSignedIn } = await mountCard();
    const doorFetch = globalThis.fetch;
    // What the web engine does when nothing answers: a TypeError with its own words.
    const down = (match: (url: string) => boolean) =>
      vi.stubGlobal('fetch', (input: RequestInfo | URL, init?: RequestInit) =>
        match(String(input)) ? Promise.reject(new TypeError('Load failed')) : doorFetch(input, init),
      );

    down(() => true);
    await press('Sign in with your passkey');
    expect(screen.getByRole('alert').textContent).toBe("Couldn't reach the sign-in service. Check your connection and try again.");

    down((url) => url.endsWith('/poll'));
    await aMomentLater();
    await press('Sign in with your passkey');
    const code = await door.waitForCode('sign-in');
    const { STILL_TRYING, QUIET_POLLS } = await import('./SignInCard');
    await act(() => door.advance(2000 * (QUIET_POLLS - 1)));
    expect(screen.queryByText(STILL_TRYING)).toBeNull();
    await act(() => door.advance(2000));
    expect(screen.getByText(STILL_TRYING)).toBeTruthy();
    expect(screen.getByText('Waiting for you to approve')).toBeTruthy();

    // The service comes back: within the failing host's longest wait the note goes and the approval arrives.
    vi.stubGlobal('fetch', doorFetch);
    await door.approve(code);
    await act(() => door.advance(PACE_CAP_MS));
    expect(onSignedIn).toHaveBeenCalled();
    expect(screen.queryByText(STILL_TRYING)).toBeNull();
  });

  it('says within ten seconds that a silent service is slow, at the start and while polling, and fails in place at the limit', async () => {
    await mountCard();
    const { SLOW_TO_ANSWER } = await import('./SignInCard');
    const host = holdAnswers(/\/start$/);
    await press('Sign in with your passkey');
    await act(() => door.advance(TEN_SECONDS));
    expect(screen.getByText(SLOW_TO_ANSWER)).toBeTruthy();
    await act(() => door.advance(20000 - TEN_SECONDS));
    expect(screen.getByRole('alert').textContent).toBe("Couldn't reach the sign-in service. Check your connection and try again.");
    expect(screen.queryByText(SLOW_TO_ANSWER)).toBeNull();
    host.answer();

    holdAnswers(/\/poll$/);
    await aMomentLater();
    await press('Sign in with your passkey');
    await door.waitForCode('sign-in');
    // The first poll goes out two seconds in; within ten seconds of it the card says the service is slow.
    await act(() => door.advance(2000));
    await act(() => door.advance(TEN_SECONDS));
    expect(screen.getByText(SLOW_TO_ANSWER)).toBeTruthy();
    expect(screen.getByText('Waiting for you to approve')).toBeTruthy();
  });

  it('takes a start answered 200 with a cut body as a failure, in plain words', async () => {
    await mountCard();
    await door.script({ path: '/api/sarnic/app/pair/start', body: '{"code": "AB', type: 'application/json' });
    await press('Sign in with your passkey');
    expect(screen.getByRole('alert').textContent).toBe("The sign-in service sent an answer this app can't read. Try again in a moment.");
    expect(screen.getByText('Details')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Sign in with your passkey' })).toBeTruthy();
  });
});
