// The journal in the real window: outside HTML that would lead the window
// away (an image map whose area redirects to mailto:, a form and its button)
// leaves our pages in place with the bridge answering, and its links go to the
// system browser; a journal of 10 MB is read, listed and opened without a
// task on the window's thread over 100 ms, and a click answers meanwhile.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { invoke, openedIn, recordingBrowser, startApp, waitFor } from '../lib/harness.mjs';
import { clickText, controlOf, pageReady } from '../lib/members.mjs';
import { watchThreadTurns } from '../lib/threadTurns.mjs';
import { startEditionServices } from '../../tests/fakes/edition-services/server.mjs';

const maker = 'http://127.0.0.1:47801';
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
