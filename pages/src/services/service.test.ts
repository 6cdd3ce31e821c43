import { beforeEach, describe, expect, it } from 'vitest';
import { isPlainSentence } from '../kit/plainWords';
import { useFakeServices } from '../test/fakeServices';
import { callService, ServiceError, serviceUrl } from './service';
import { UnreachableError } from './failure';

const fake = useFakeServices();
const control = fake.control;
beforeEach(() => control('reset', {}));

const sentence = (status: number) => `The test service answered ${status}`;

describe('service calls', () => {
  it('posts JSON and reads JSON back', async () => {
    await control('script', { path: '/api/plugins/ask', status: 200, body: { id: 7 } });
    await expect(callService(`${fake.base}/api/plugins/ask`, sentence, { body: { title: 'Rota' } })).resolves.toEqual({ id: 7 });
    const [request] = await control('log');
    expect(request).toMatchObject({ method: 'POST', body: { title: 'Rota' } });
    expect(request.headers).toMatchObject({ 'content-type': 'application/json', accept: 'application/json' });
  });

  it('reads with GET and Accept only', async () => {
    await callService(`${fake.base}/plugins.json`, sentence);
    const [request] = await control('log');
    expect(request.method).toBe('GET');
    expect(request.headers['content-type']).toBeUndefined();
  });

  it.each([
    { what: 'its error text', answer: { error: 'That plugin is already asked for.' }, message: 'That plugin is already asked for.' },
    { what: 'the caller sentence without one', answer: { nope: 1 }, message: 'The test service answered 409' },
    { what: 'the caller sentence for a body that is no JSON', answer: '<html>', message: 'The test service answered 409' },
  ])('fails with $what', async ({ answer, message }) => {
    await control('script', { path: '/api/plugins/ask', status: 409, body: answer, type: 'text/plain' });
    const error = await callService(`${fake.base}/api/plugins/ask`, sentence, { body: {} }).catch((e) => e);
    expect(error).toBeInstanceOf(ServiceError);
    expect(error).toMatchObject({ message, status: 409 });
  });

  it('joins bases and paths with one slash', () => {
    expect(serviceUrl(' https://h.example/ ', '/api/x')).toBe('https://h.example/api/x');
    expect(serviceUrl('https://h.example/api/app/pair', 'start')).toBe('https://h.example/api/app/pair/start');
  });
});

const NGINX_503 = `<html>
<head><title>503 Service Temporarily Unavailable</title></head>
<body>
<center><h1>503 Service Temporarily Unavailable</h1></center>
<hr><center>nginx</center>
</body>
</html>`;

const RAW_WORDS = /JSON|Unterminated|Unexpected|undefined|\bnull\b|<html|nginx|aborted/i;

describe('answers that are no success', () => {
  it.each([
    { what: 'a cut JSON body', status: 200, body: '{"agreement": {"upToDate": tr', type: 'application/json', details: /JSON|Unexpected|Unterminated/i },
    { what: 'an empty body', status: 200, body: '', type: 'application/json', details: /empty body/ },
    { what: 'an HTML page with 200', status: 200, body: '<html><body><table><tr><td>Welcome</td></tr></table></body></html>', type: 'text/html', details: /text\/html.*Welcome/ },
    { what: 'a JSON table instead of an object', status: 200, body: '[["a", 1], ["b", 2]]', type: 'application/json', details: /a list/ },
    { what: 'a bare JSON null', status: 201, body: 'null', type: 'application/json', details: /null, not an object/ },
  ])('$what fails in plain words, the original behind the details', async ({ status, body, type, details }) => {
    await control('script', { path: '/api/access', method: 'GET', status, body, type });
    const error = await callService(`${fake.base}/api/access`, sentence, { service: 'the access service' }).catch((e) => e);
    expect(error).toBeInstanceOf(ServiceError);
    expect(error.message).toBe("The access service sent an answer this app can't read. Try again in a moment.");
    expect(isPlainSentence(error.message)).toBe(true);
    expect(error.message).not.toMatch(RAW_WORDS);
    expect(error.details).toMatch(details);
  });

  it("an nginx 503 page fails with the caller's sentence for its status", async () => {
    await control('script', { path: '/api/access', method: 'GET', status: 503, body: NGINX_503, type: 'text/html' });
    const error = await callService(`${fake.base}/api/access`, sentence).catch((e) => e);
    expect(error).toMatchObject({ message: 'The test service answered 503', status: 503 });
  });

  it('only a call that expects nothing takes an empty body, and never an HTML page', async () => {
    const url = `${fake.base}/api/vantle/feedback`;
    await control('script', { path: '/api/vantle/feedback', status: 204, body: '', times: 1 });
    await expect(callService(url, sentence, { body: {}, expect: 'nothing' })).resolves.toEqual({});
    await control('script', { path: '/api/vantle/feedback', status: 200, body: '<html>Moved</html>', type: 'text/html' });
    await expect(callService(url, sentence, { body: {}, expect: 'nothing' })).rejects.toBeInstanceOf(ServiceError);
  });
});

describe('a host that holds its answer back', () => {
  it('is given up on at the time limit, in plain words', async () => {
    // The answer would come long after the limit (and would be a success).
    await control('script', { path: '/plugins.json', method: 'GET', status: 200, body: { plugins: [] }, delayMs: 3000 });
    const error = await callService(`${fake.base}/plugins.json`, sentence, { service: 'the registry', timeoutMs: 200 }).catch((e) => e);
    expect(error).toBeInstanceOf(UnreachableError);
    expect(error.message).toBe("Couldn't reach the registry. Check your connection and try again.");
  });
});
