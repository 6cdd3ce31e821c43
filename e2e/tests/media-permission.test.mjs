// The camera/microphone rule at work. Under WebDriver the web view grants
// devices by itself and never asks the program, so this test starts the
// program without it and runs a page script in each page the window loads:
// our page's request is allowed by the program without a prompt, an outside
// frame reaches the devices only where our page allowed it, and location is
// refused. (An outside page never shows in the window itself: the window keeps
// to our own pages and hands other addresses to the browser; see the shell test.)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startUnattended } from '../lib/harness.mjs';

let outside;
let app;

// An outside site: a frame that asks for the camera and microphone and tells
// its parent the answer.
const FRAME = `<!doctype html><meta charset="utf-8"><script>
navigator.mediaDevices.getUserMedia({ audio: true, video: true }).then(
  (stream) => { stream.getTracks().forEach((t) => t.stop()); parent.postMessage({ frame: location.hash.slice(1), media: 'granted' }, '*'); },
  (e) => parent.postMessage({ frame: location.hash.slice(1), media: e.name }, '*'),
);
</script>`;

const probe = (site) => `
  const media = async () => {
    try {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: true });
      const kinds = stream.getTracks().map((t) => t.kind).sort().join('+');
      stream.getTracks().forEach((t) => t.stop());
      return kinds;
    } catch (e) {
      return e.name;
    }
  };
  const location_ = () => new Promise((resolve) => navigator.geolocation.getCurrentPosition(
    () => resolve('granted'), () => resolve('refused'), { timeout: 30000 }));
  const frames = await new Promise((resolve) => {
    const seen = {};
    addEventListener('message', (e) => {
      if (!e.data || !e.data.frame) return;
      seen[e.data.frame] = e.data.media;
      if (Object.keys(seen).length === 2) resolve(seen);
    });
    for (const [name, allow] of [['allowed', 'camera; microphone'], ['not-allowed', null]]) {
      const frame = document.createElement('iframe');
      if (allow) frame.setAttribute('allow', allow);
      frame.src = ${JSON.stringify(site)} + '/frame#' + name;
      document.body.appendChild(frame);
    }
  });
  return { page: 'own', media: await media(), frames, location: await location_() };`;

before(async () => {
  outside = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(FRAME);
  });
  await new Promise((resolve) => outside.listen(0, '127.0.0.1', resolve));
  const site = `http://127.0.0.1:${outside.address().port}`;
  app = await startUnattended({ probe: probe(site) });
});

after(async () => {
  await app?.stop();
  await new Promise((resolve) => outside?.close(resolve));
});

test('our page gets microphone and camera without a prompt; an outside frame only where allowed, and location not at all', async () => {
  const [result] = await app.resultsIn(1);
  assert.deepEqual(result, { page: 'own', media: 'audio+video', frames: { allowed: 'granted', 'not-allowed': 'NotAllowedError' }, location: 'refused' });
});
