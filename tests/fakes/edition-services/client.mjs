// A fetch for tests that fake the page's timers: plain node:http with one
// connection per request, since the built-in fetch keeps timers of its own
// that stall once the global ones are faked.
import http from 'node:http';

export function plainFetch(url, init = {}) {
  return new Promise((resolve, reject) => {
    const headers = Object.fromEntries(new Headers(init.headers).entries());
    const req = http.request(url, { method: init.method ?? 'GET', headers, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const status = res.statusCode ?? 0;
        const answerHeaders = new Headers();
        for (const [k, v] of Object.entries(res.headers)) if (typeof v === 'string') answerHeaders.set(k, v);
        const text = Buffer.concat(chunks).toString('utf8');
        resolve(new Response(status === 204 ? null : text, { status, headers: answerHeaders }));
      });
    });
    req.on('error', () => reject(new TypeError('Failed to fetch')));
    if (typeof init.body === 'string') req.write(init.body);
    req.end();
  });
}

/** One turn of the event loop that no faked clock holds back. */
export const immediate = () => new Promise((resolve) => setImmediate(resolve));
