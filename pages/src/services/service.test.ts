import { beforeEach, describe, expect, it } from 'vitest';
import { useFakeServices } from '../test/fakeServices';
import { callService, ServiceError, serviceUrl } from './service';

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
