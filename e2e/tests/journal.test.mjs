// The journal in the real window: outside HTML that would lead the window
// away (an image map whose area redirects to mailto:, a form and its button)
// leaves our pages in place with the bridge answering, and its links go to the
// system browser; a journal of 10 MB is read, listed and opened without a
// task on the window's thread over 100 ms, and a click answers meanwhile.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { browserEnvironment, invoke, openedIn, recordingBrowser, startApp, waitFor } from '../lib/harness.mjs';
import { clickText, controlOf, pageReady } from '../lib/members.mjs';
import { watchThreadTurns } from '../lib/threadTurns.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';

const maker = 'http://127.0.0.1:47801';
// Another host, with the same request log.
const elsewhere = 'http://127.0.0.1:47802';
const control = controlOf(maker);
let services;
let app;
const script = (text, ...args) => app.driver.executeScript(text, ...args);
const seen = (text) => script('return document.body.innerText.includes(arguments[0])', text);
const serveFeed = async (posts) => {
  await control('reset', {});
  await control('script', { method: 'GET', path: '/editorial/ostravine', status: 200, body: { posts } });
};

before(async () => {
  services = await startEditionServices({ makerPort: 47801, partnerPort: 47802 });
  app = await startApp({ prepare: recordingBrowser });
  await pageReady(app.driver);
});

after(async () => {
  await app?.stop();
  await services?.close();
});

async function openJournal() {
  await app.driver.findElement(By.css('.rail [data-module="journal"]')).click();
}

test('outside HTML that would lead the window away leaves our pages in place, and its links open in the browser', async () => {
  const picture = `data:image/svg+xml,${encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="320" height="160"><rect width="320" height="160" fill="teal"/></svg>')}`;
  await serveFeed([
    {
      slug: 'the-trap',
      title: 'The trap',
      date: '2026-06-29',
      body:
        `<p>A map: <img src="${picture}" width="320" height="160" usemap="#m" alt="the map"></p>` +
        `<map name="m"><area shape="rect" coords="0,0,320,160" href="${maker}/bounce"></map>` +
        '<div><form action="/index.html"><input name="q" value="1"><button>Search the journal</button></form></div>' +
        '<p><a href="https://maker.test/out">Read it on the web</a></p>',
    },
  ]);
  await openJournal();
  await app.driver.findElement(By.xpath('//span[normalize-space()="The trap"]')).click();
  const image = await app.driver.findElement(By.css('.journal-piece-body img'));
  const before = await app.driver.getCurrentUrl();

  await script(`arguments[0].scrollIntoView({ block: 'center' })`, image);
  await app.driver.actions().move({ origin: image }).click().perform();
  await app.driver.findElement(By.xpath('//*[contains(@class, "journal-piece-body")]//*[contains(text(), "Search the journal")]')).click();
  // Clicks are handled in order, so once the link has reached the browser the
  // two clicks before it have done whatever they were going to do.
  await app.driver.findElement(By.linkText('Read it on the web')).click();
  await waitFor(app.driver, () => openedIn(app.dataDir).includes('https://maker.test/out'), 30000);

  assert.equal(await app.driver.getCurrentUrl(), before);
  assert.equal(await seen('The trap'), true);
  assert.equal(await script(`return document.querySelector('.journal-piece-body form, .journal-piece-body input, .journal-piece-body area')`), null);
  const version = await invoke(app.driver, 'plugin:app|version');
  assert.equal(version.ok, true, JSON.stringify(version));
  assert.deepEqual((await control('log')).filter((r) => r.path === '/bounce'), []);
  // The browser runs with the member's environment, not our engine settings.
  assert.deepEqual(Object.keys(browserEnvironment(app.dataDir)).filter((name) => name.startsWith('JSC_')),
    Object.keys(process.env).filter((name) => name.startsWith('JSC_')));
  await clickText(app.driver, 'All pieces');
});

test('a piece that would draw over our controls stays in its box, and fetches no picture from elsewhere', async () => {
  const outside = (name) => `${elsewhere}/planted/${name}`;
  await serveFeed([
    {
      slug: 'the-overlay',
      title: 'The overlay',
      date: '2026-06-30',
      body:
        '<p>Before the overlay.</p>' +
        '<div style="position: fixed; inset: 0; z-index: 2147483647; transform: translate(-300px, -200px) scale(3); margin-top: -900px; background: white">' +
        '<p>Sign this transfer</p><a href="https://maker.test/approve">Approve</a></div>' +
        '<dialog open><p>Confirm your wallet</p></dialog><div popover="manual">Your session ended</div>' +
        `<p><img src="${outside('img.png')}" alt="img"><img srcset="${outside('srcset.png')} 1x" alt="srcset"></p>` +
        `<picture><source srcset="${outside('source.png')}"><img src="${outside('picture.png')}" alt="picture"></picture>` +
        `<div style="height: 20px; background-image: url('${outside('style.png')}')">styled</div>` +
        `<video poster="${outside('poster.png')}" controls width="160" height="90"></video>` +
        `<audio src="${outside('audio.ogg')}" autoplay controls></audio>` +
        `<svg width="40" height="40"><image href="${outside('svg.png')}" width="40" height="40"></image></svg>` +
        `<table background="${outside('table.png')}"><tbody><tr><td>cell</td></tr></tbody></table>` +
        `<p><img src="${maker}/editorial/own.png" alt="our own" width="20" height="20"></p>`,
    },
  ]);
  await clickText(app.driver, 'Refresh');
  await waitFor(app.driver, () => seen('The overlay'), 60000);
  await app.driver.findElement(By.xpath('//span[normalize-space()="The overlay"]')).click();
  await waitFor(app.driver, () => seen('Pictures from elsewhere were left out.'));

  const outOfBox = await script(`
    const box = document.querySelector('.journal-piece-body');
    const edge = box.getBoundingClientRect();
    return [...box.querySelectorAll('*')].filter((element) => element.getClientRects().length > 0).map((element) => {
      const r = element.getBoundingClientRect();
      const inside = r.left >= edge.left - 0.5 && r.top >= edge.top - 0.5 && r.right <= edge.right + 0.5 && r.bottom <= edge.bottom + 0.5;
      return inside ? null : element.outerHTML.slice(0, 120);
    }).filter(Boolean);`);
  assert.deepEqual(outOfBox, []);
  assert.equal(await script(`return document.querySelector('.journal-piece-body dialog, .journal-piece-body [popover], .journal-piece-body [autoplay]')`), null);
  assert.equal(await seen('Sign this transfer'), true);

  // Our own picture is fetched with the others; by then none went elsewhere.
  await waitFor(app.driver, async () => (await control('log')).some((r) => r.path === '/editorial/own.png'), 30000);
  assert.deepEqual((await control('log')).filter((r) => r.host === 'partner').map((r) => r.path), []);
  await clickText(app.driver, 'All pieces');
});

test('a piece of 100,000 nested elements opens without holding the window, its nesting capped', async () => {
  await serveFeed([
    { slug: 'the-deep-one', title: 'The deep one', date: '2026-06-30', body: `${'<div>'.repeat(100_000)}<p>At the bottom.</p>${'</div>'.repeat(100_000)}` },
  ]);
  await clickText(app.driver, 'Refresh');
  await waitFor(app.driver, () => seen('The deep one'), 60000);
  const turns = await watchThreadTurns(app);
  await app.driver.findElement(By.xpath('//span[normalize-space()="The deep one"]')).click();
  // Asked cheaply: reading the whole page's text would itself hold the thread.
  await waitFor(app.driver, () => script(`const body = document.querySelector('.journal-piece-body');
    return !!body && !body.hasAttribute('aria-busy') && body.textContent.includes('At the bottom.')`), 60000);
  const opening = await turns.stop();
  assert.ok(opening.longest < 100, `opening the deep piece held the window's thread for ${Math.round(opening.longest)} ms`);
  const depth = await script(`
    let deepest = 0;
    const stack = [[document.querySelector('.journal-piece-body'), 0]];
    while (stack.length) {
      const [node, depth] = stack.pop();
      deepest = Math.max(deepest, depth);
      for (const child of node.children) stack.push([child, depth + 1]);
    }
    return deepest;`);
  assert.ok(depth <= 32, `the piece is ${depth} elements deep`);
  await clickText(app.driver, 'All pieces');
});

// A journal of about 10 MB: one piece of 7 MB, and 500 ordinary pieces.
function bigJournal() {
  const paragraph = (i) =>
    `<p>Paragraph ${i} of the long piece, ${'where the talk came back to the roof again '.repeat(4)}` +
    `<a href="https://maker.test/calls/${i}">call ${i}</a> and <em>what it left open</em>.</p>\n`;
  const long = [];
  for (let size = 0, i = 0; size < 7_000_000; i += 1) {
    long.push(paragraph(i));
    size += long.at(-1).length;
  }
  const ordinary = (i) => ({
    slug: `piece-${i}`,
    number: i,
    title: `Piece ${i}`,
    dek: `What call ${i} weighed.`,
    date: '2026-05-01',
    body: `<p>${'An ordinary piece, a few minutes long. '.repeat(150)}</p>`,
  });
  return [
    { slug: 'the-long-one', number: 501, title: 'The long one', dek: 'Seven megabytes of it.', date: '2026-06-30', body: long.join(''), receipts: ['<p>The end.</p>'] },
    ...Array.from({ length: 500 }, (_, i) => ordinary(500 - i)),
  ];
}

test('a 10 MB journal opens its long piece without holding the window, and a click answers meanwhile', async () => {
  const posts = bigJournal();
  assert.ok(JSON.stringify({ posts }).length > 10_000_000);
  await serveFeed(posts);
  await clickText(app.driver, 'Refresh');
  await waitFor(app.driver, () => seen('The long one'), 60000);
  await waitFor(app.driver, () => seen("This journal is too big to keep on this computer, so it can't be read offline."));

  // Marks this document: a page loaded again under the test would lose it.
  await script('window.__sameDocument = true');
  const turns = await watchThreadTurns(app);
  await app.driver.findElement(By.xpath('//span[normalize-space()="The long one"]')).click();
  await app.driver.findElement(By.css('.journal-piece-body[aria-busy="true"] p'));
  await script(`window.__clicked = null;
    document.querySelector('.journal-piece-title').addEventListener('click', () => {
      window.__clicked = document.querySelector('.journal-piece-body').getAttribute('aria-busy');
    }, { once: true });`);
  await app.driver.findElement(By.css('.journal-piece-title')).click();
  // The click was answered while the piece was still being drawn.
  assert.equal(await waitFor(app.driver, () => script('return window.__clicked')), 'true');
  const opening = await turns.stop();
  assert.ok(opening.longest < 100, `opening the long piece held the window's thread for ${Math.round(opening.longest)} ms (in a gap of ${Math.round(opening.wall)} ms)`);

  // Reading on draws more of it.
  const drawn = () => script(`return document.querySelectorAll('.journal-piece-body p').length`);
  const before = await drawn();
  await script(`const body = document.querySelector('.kit-body'); body.scrollTop = body.scrollHeight;`);
  await waitFor(app.driver, async () => (await drawn()) > before);
  assert.equal(await script('return window.__sameDocument === true'), true, 'the page was loaded again while the long piece opened');
});
