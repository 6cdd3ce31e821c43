import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { editionConfigs } from '../edition/editions';
import { TEN_SECONDS } from '../test/patience';
import { PACE_CAP_MS } from '../services/pace';
import { fakeClock, fakeShell, holdAnswers, loadPage, useDoor } from '../test/door';
import { allPlugins, catalogFor, defaultInstalledFor } from '../registry/registry';
import type { RegistryEntry } from './registryTypes';
import { brokenOffJson, endlessJson } from '../test/answers';

const door = useDoor();

const noRail = { plugins: [], custom: false, move() {}, reset() {} };

/** Fresh page modules, then the catalogue over them, for one edition. */
async function catalogueFor(id: 'vantle' | 'tovrin', installedIds?: string[]) {
  if (id === 'tovrin') {
    window.localStorage.setItem('vantle.collective.v1', '"tovrin"');
    window.localStorage.setItem('vantle.collectives.v1', '["tovrin"]');
  }
  const page = await loadPage();
  const { Catalogue } = await import('./Catalogue');
  const edition = editionConfigs[id];
  const catalogue = catalogFor(edition, allPlugins);
  const installed = { installed: installedIds ?? defaultInstalledFor(edition), install() {}, uninstall() {} };
  render(
    <page.IdentityProvider>
      <Catalogue edition={edition} catalogue={catalogue} installed={installed} rail={noRail} open={() => {}} />
    </page.IdentityProvider>,
  );
  return page;
}

const section = (label: string) => screen.getByText(label, { selector: '.kit-eyebrow' }).closest('section') as HTMLElement;
const titlesIn = (el: HTMLElement) => [...el.querySelectorAll('.catalogue-title')].map((t) => t.getAttribute('data-plugin') ?? t.textContent);

describe('tiers and counts', () => {
  it.each([
    ['vantle', '5 of 9 added', { Standard: ['agent'], Starter: ['meet', 'chat'], Custom: ['journal'], Market: ['watch', 'pay', 'swap', 'exchange', 'onchain'] }],
    ['tovrin', '6 of 9 added', { Standard: ['agent'], Starter: ['chat'], Custom: ['meet', 'magazine'], Market: ['watch', 'pay', 'swap', 'onchain', 'invite'] }],
  ] as const)('a first run of %s reads "%s" with each plugin in its tier', async (id, count, tiers) => {
    fakeShell();
    await catalogueFor(id);
    expect(screen.getByText(/added\./).textContent).toBe(
      `${count}. Notes, Settings and Profile are always here. Lab plugins are early and here for testing, so they may change or go away.`,
    );
    for (const [tier, ids] of Object.entries(tiers)) expect(titlesIn(section(tier))).toEqual(ids);
    const name = editionConfigs[id].instance.name;
    expect(within(section('Custom')).getByText(`Made for ${name}`)).toBeTruthy();
    // Market rows name their maker; the standard plugin can't be removed.
    expect(within(section('Market')).getAllByText(/^By Tovrin · free · /).length).toBe(5);
    expect(within(section('Standard')).queryByText('Remove')).toBeNull();
  });

  it('offers the access tab only where the collective has an access service', async () => {
    fakeShell();
    await catalogueFor('tovrin');
    fireEvent.click(screen.getByRole('tab', { name: 'Who can use what' }));
    expect(screen.getByText('Who in Tovrin can use each plugin, and how much.')).toBeTruthy();
    await waitFor(() =>
      expect(document.querySelector('.catalogue-small')?.textContent).toBe(
        'Each plugin has a level for each role. Sign in to propose a change. The stewards decide, and every change is recorded.',
      ),
    );
    // The grid lists chat and pay; files keeps its own list but isn't installed as a module.
    const rows = [...document.querySelectorAll('.catalogue-grid tbody tr')].map((r) => r.getAttribute('data-plugin'));
    expect(rows).toEqual(['chat', 'pay']);
    const operator = document.querySelector<HTMLButtonElement>('tr[data-plugin="pay"] [data-role="operator"]')!;
    expect(operator.disabled).toBe(true);
    expect(operator.title).toBe('The operator runs everything while incubating.');
    expect(document.querySelector<HTMLButtonElement>('tr[data-plugin="pay"] [data-role="member"]')!.title).toBe(
      "Member: See, reads, can't change anything.",
    );
  });
});

describe('proposing a role', () => {
  it('offers every role a member can be proposed for, never the operator', async () => {
    const shell = fakeShell();
    const start = await fetch('http://127.0.0.1:47802/api/app/pair/start', { method: 'POST', body: '{}' }).then((r) => r.json());
    const { session } = await door.approve(start.code, { displayName: 'Ada' });
    shell.secrets.set('collective@tovrin.key.identity.session', session);
    window.localStorage.setItem('vantle.identity.v1', JSON.stringify({ handle: 'Ada', localId: 'a1', did: null, signedIn: true, sessionExp: null }));
    await catalogueFor('tovrin');
    fireEvent.click(screen.getByRole('tab', { name: 'Who can use what' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Propose someone for a role' }));
    const offered = [...screen.getByLabelText<HTMLSelectElement>('Role').options].map((o) => o.value);
    expect(offered.length).toBeGreaterThan(0);
    expect(offered).not.toContain('operator');
  });
});

describe('the access tab with its service down', () => {
  it('says so in place and reads again on Try again', async () => {
    fakeShell();
    const real = globalThis.fetch;
    let down = true;
    vi.stubGlobal('fetch', (url: string, init?: RequestInit) => (down ? Promise.reject(new TypeError('Load failed')) : real(url, init)));
    await catalogueFor('tovrin');
    fireEvent.click(screen.getByRole('tab', { name: 'Who can use what' }));
    await screen.findByText("Couldn't reach the access service. Check your connection and try again.");
    expect(document.body.textContent).not.toContain('Load failed');
    down = false;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await waitFor(() => expect(document.querySelectorAll('.catalogue-grid tbody tr').length).toBeGreaterThan(0));
  });
});

describe('search', () => {
  const search = (text: string) => fireEvent.change(screen.getByPlaceholderText('Search every plugin that exists'), { target: { value: text } });

  it('finds the app\'s own plugins and the registry\'s others, each in its place', async () => {
    fakeShell();
    await catalogueFor('vantle');
    search('test money');
    expect(titlesIn(section('In Ostravine'))).toEqual(['swap', 'exchange']);
    await within(section('Elsewhere')).findByText('Nothing elsewhere matches either.');

    search('ROOMS  book');
    expect(within(section('In Ostravine')).getByText('Nothing here matches.')).toBeTruthy();
    expect(within(section('Elsewhere')).getByText('In Brimfold · Book the rooms your collective shares')).toBeTruthy();

    // A registry plugin the app already carries shows only once, as the app's own.
    search('chat');
    expect(titlesIn(section('In Ostravine'))).toEqual(['chat']);
    expect(within(section('Elsewhere')).getByText('Nothing elsewhere matches either.')).toBeTruthy();

    search('rooms');
    fireEvent.click(screen.getByText('Ask for this'));
    expect(screen.getByText('Ask for Rooms')).toBeTruthy();
    expect(screen.getByText('Rooms is in brimfold. Say what Ostravine would use it for.')).toBeTruthy();
  });

  it('without an asks address still lists the own plugins, and asking is closed', async () => {
    fakeShell();
    const page = await loadPage();
    const { Catalogue } = await import('./Catalogue');
    const edition = { ...editionConfigs.vantle, asks: { base: '' } };
    render(
      <page.IdentityProvider>
        <Catalogue edition={edition} catalogue={catalogFor(edition, allPlugins)} installed={{ installed: [], install() {}, uninstall() {} }} rail={noRail} open={() => {}} />
      </page.IdentityProvider>,
    );
    expect(screen.getByText('Waiting on an address of its own')).toBeTruthy();
    expect(screen.getByText("Asks are filed with Ostravine's own server. They open once it has one.")).toBeTruthy();
    search('swap');
    expect(titlesIn(section('In Ostravine'))).toEqual(['swap']);
    expect(screen.getByText('Ostravine has no address of its own for the full list yet.')).toBeTruthy();
    expect(screen.getByText<HTMLButtonElement>('Nothing that fits? Ask for a new plugin').closest('button')!.disabled).toBe(true);
    expect(await door.log()).toEqual([]);
  });
});

describe('the registry and the asks on a bad day', () => {
  const search = (text: string) => fireEvent.change(screen.getByPlaceholderText('Search every plugin that exists'), { target: { value: text } });

  it('answers that are not what was asked for say so in place, and Try again reads them afresh', async () => {
    fakeShell();
    await door.script({ path: '/plugins.json', method: 'GET', status: 503, body: '<html><title>503 Service Temporarily Unavailable</title></html>', type: 'text/html', times: 1 });
    await door.script({ path: '/api/plugins/asks', method: 'GET', status: 200, body: '{"approvers": "The ste', times: 1 });
    await catalogueFor('vantle');
    await within(section('Asks')).findByText("The collective's server sent an answer this app can't read. Try again in a moment.", { exact: false });
    fireEvent.click(within(section('Asks')).getByText('Try again'));
    await waitFor(() => expect(within(section('Asks')).queryByText('Try again')).toBeNull());
    expect(section('Asks').textContent).not.toContain("can't read");

    search('rooms');
    // An error answer is told by its status.
    await within(section('Elsewhere')).findByText('The server answered 503.', { exact: false });
    fireEvent.click(within(section('Elsewhere')).getByText('Try again'));
    await within(section('Elsewhere')).findByText('In Brimfold · Book the rooms your collective shares');
  });

  it('takes JSON without the list asked for as unreadable, never as an empty list', async () => {
    fakeShell();
    await door.script({ path: '/plugins.json', method: 'GET', status: 200, body: '{}', times: 1 });
    await door.script({ path: '/api/plugins/asks', method: 'GET', status: 200, body: '{"approvers": "The stewards"}', times: 1 });
    await catalogueFor('vantle');
    await within(section('Asks')).findByText("The collective's server sent an answer this app can't read. Try again in a moment.", { exact: false });
    expect(section('Asks').textContent).not.toContain('Nobody has asked');
    search('rooms');
    await within(section('Elsewhere')).findByText("The collective's server sent an answer this app can't read. Try again in a moment.", { exact: false });
  });

  it('says when the registry sent more than this app reads, and when the asks broke off', async () => {
    fakeShell();
    const real = globalThis.fetch;
    vi.stubGlobal('fetch', (url: string, init?: RequestInit) => {
      if (String(url).endsWith('/plugins.json')) return Promise.resolve(endlessJson());
      if (String(url).endsWith('/api/plugins/asks'))
        return Promise.resolve(brokenOffJson('{"asks":'));
      return real(url, init);
    });
    await catalogueFor('vantle');
    await within(section('Asks')).findByText("The collective's server broke off its answer. Try again in a moment.", { exact: false });
    search('rooms');
    await within(section('Elsewhere')).findByText("The collective's server sent more than this app reads. Try again in a moment.", { exact: false });
  });

  it('reads asks and entries with fields left out without "undefined", dropping what has no id or title', async () => {
    fakeShell();
    await door.script({ path: '/plugins.json', method: 'GET', body: { plugins: [{ id: 'rooms', title: 'Rooms', editions: 'all' }, { id: 'no-title' }, null] } });
    await door.script({ path: '/api/plugins/asks', method: 'GET', body: { asks: [{ id: 'a1', title: 'Rota' }, { title: 'no id' }, 7] } });
    await catalogueFor('vantle');
    await within(section('Asks')).findByText('Rota');
    expect(within(section('Asks')).getByText('Plugins members have asked for')).toBeTruthy();
    expect(section('Asks').textContent).toContain('unknown · unknown');
    search('rooms');
    await within(section('Elsewhere')).findByText(/^In other collectives' apps ·/);
    expect(document.body.textContent).not.toMatch(/undefined|null|NaN/);
  });

  it('says within ten seconds that the asks are slow, and fails in place at the limit', async () => {
    fakeShell();
    const { act } = await import('@testing-library/react');
    const host = holdAnswers(/\/api\/plugins\/asks/);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await catalogueFor('vantle');
    const asks = section('Asks');
    expect(asks.textContent).toContain('Reading the asks.');
    await act(() => vi.advanceTimersByTimeAsync(TEN_SECONDS));
    expect(asks.textContent).toContain("Ostravine's server is slow to answer. Still trying…");
    const { ASKS_WAIT_MS } = await import('./asks');
    await act(() => vi.advanceTimersByTimeAsync(ASKS_WAIT_MS - TEN_SECONDS));
    expect(asks.textContent).toContain("Couldn't reach the collective's server. Check your connection and try again.");
    vi.useRealTimers();
    host.answer();
    fireEvent.click(within(asks).getByText('Try again'));
    await waitFor(() => expect(asks.textContent).toContain('Decided by'));
  });
});

describe('place lines and look-alikes', () => {
  it.each([
    [{ madeFor: 'Brimfold', editions: [{ name: 'Tovrin' }] }, 'Made for Brimfold'],
    [{ editions: [{ name: 'Ostravine' }, { name: 'Tovrin' }] }, 'In Ostravine, Tovrin'],
    [{ held: true }, 'Built, not in any app yet'],
    [{}, "In other collectives' apps"],
  ])('%o reads "%s"', async (fields, line) => {
    const { placeLine } = await import('./search');
    expect(placeLine({ id: 'x', title: 'X', tagline: '', ...fields } as RegistryEntry)).toBe(line);
  });

  it('lists the app\'s own first, then the registry\'s, four at most, from three characters on', async () => {
    const { lookAlikes } = await import('./search');
    const catalogue = catalogFor(editionConfigs.vantle, allPlugins);
    const registry = ['a', 'b', 'c', 'd'].map((id) => ({ id, title: `Swap ${id}`, tagline: '', editions: [{ name: 'Brimfold' }] }));
    expect(lookAlikes('swap', catalogue, registry, 'Ostravine')).toEqual([
      { id: 'swap', title: 'Swap', line: 'Already in Ostravine' },
      { id: 'a', title: 'Swap a', line: 'In Brimfold' },
      { id: 'b', title: 'Swap b', line: 'In Brimfold' },
      { id: 'c', title: 'Swap c', line: 'In Brimfold' },
    ]);
    expect(lookAlikes('sw', catalogue, registry, 'Ostravine')).toEqual([]);
  });
});

describe('asks', () => {
  it('names an ask by the hash of its trimmed record', async () => {
    const { askId, askRecord } = await import('./asks');
    const record = askRecord(editionConfigs.vantle, 'rooms', '  Rooms ', ' Book the hall for the Monday calls.\n');
    expect(record).toEqual({ v: 1, collective: 'ostravine', plugin: 'rooms', title: 'Rooms', need: 'Book the hall for the Monday calls.' });
    expect(await askId(record)).toBe('SLeRHo6hzMiNISJhmrWXq1');
    expect(await askId(askRecord(editionConfigs.vantle, null, 'Room booking', 'See which rooms we have booked this month.'))).toBe('UvxxpCfv0zgD1u8uSJGo6y');
  });

  it.each([
    ['a need of 9 characters', 'Rooms', '123456789', false],
    ['9 characters once trimmed', 'Rooms', '  123456789  ', false],
    ['a need of 10 characters', 'Rooms', '1234567890', true],
    ['no title', '', '1234567890', false],
    ['a blank title', '   ', '1234567890', false],
    ['a title of 80 characters', 'x'.repeat(80), '1234567890', true],
    ['a title of 81 characters', 'x'.repeat(81), '1234567890', false],
    ['a need of 2,000 characters', 'Rooms', 'x'.repeat(2000), true],
    ['a need of 2,001 characters', 'Rooms', 'x'.repeat(2001), false],
  ])('%s: ready %s', async (_case, title, need, ready) => {
    const { askReady } = await import('./asks');
    expect(askReady(title, need)).toBe(ready);
  });

  it('the form keeps "Sign and ask" shut until the need has ten characters, and asks to sign in first', async () => {
    fakeShell();
    await catalogueFor('vantle');
    fireEvent.click(screen.getByText('Ask for a plugin'));
    const button = () => screen.getByRole('button', { name: /Sign in first|Sign and ask/ }) as HTMLButtonElement;
    expect(button().textContent).toBe('Sign in first');
    fireEvent.change(screen.getByLabelText('What would you call it?'), { target: { value: 'swap' } });
    // A new plugin's name that sounds like one already here lists it.
    expect(screen.getByText('These already exist. One of them may do it:')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('What should it do, and for whom?'), { target: { value: '1234567890' } });
    expect(button().disabled).toBe(true);
    await screen.findByText('Who decides: the stewards');
    expect(screen.getByText('Asks are read at the Monday call.')).toBeTruthy();
  });

  it('files an ask signed with the check-in key, and the same ask again as "already"', async () => {
    fakeClock();
    const page = await loadPage();
    fakeShell();
    await door.approvedCheckIns(page);
    const { askId, askRecord, fileAsk } = await import('./asks');
    const record = askRecord(editionConfigs.vantle, 'rooms', 'Rooms', 'Book the hall for the Monday calls.');
    expect(await fileAsk(editionConfigs.vantle, record)).toEqual({ kind: 'filed', already: false });
    expect(await fileAsk(editionConfigs.vantle, record)).toEqual({ kind: 'filed', already: true });

    const posts = (await door.log()).filter((r) => r.path === '/api/plugins/ask');
    expect(posts.map((p) => p.body)).toEqual([
      { ask: record, grantId: page.liveGrantId() },
      { ask: record, grantId: page.liveGrantId() },
    ]);
    const { checkins } = await door.state();
    expect(checkins.filter((c: { session: string; verified: boolean }) => c.session === `ask:${'SLeRHo6hzMiNISJhmrWXq1'}` && c.verified)).toHaveLength(2);
    expect(await askId(record)).toBe('SLeRHo6hzMiNISJhmrWXq1');

    await door.script({ method: 'POST', path: '/api/plugins/ask', status: 502, body: {}, times: 1 });
    expect(await fileAsk(editionConfigs.vantle, record)).toEqual({ kind: 'failed', error: "Ostravine's server answered 502." });
    await door.script({ method: 'POST', path: '/api/plugins/ask', status: 200, body: { ok: false, error: 'Asks are closed this week.' }, times: 1 });
    // The server that failed is asked again only after a wait.
    const again = fileAsk(editionConfigs.vantle, record);
    await door.advance(PACE_CAP_MS);
    expect(await again).toEqual({ kind: 'failed', error: 'Asks are closed this week.' });
  });

  it('with check-ins off asks to turn them on, and posts nothing', async () => {
    fakeShell();
    await loadPage();
    const { askRecord, fileAsk } = await import('./asks');
    expect(await fileAsk(editionConfigs.vantle, askRecord(editionConfigs.vantle, null, 'Rota', 'Who cooks on Monday?'))).toEqual({
      kind: 'needs-check-ins',
      error: 'Asks are signed with your check-in key, and check-ins are off on this computer.',
    });
    expect((await door.log()).filter((r) => r.path === '/api/plugins/ask')).toEqual([]);
  });
});
