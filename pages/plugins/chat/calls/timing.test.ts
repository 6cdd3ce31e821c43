// The calls' timings, with fake timers and a stand-in Matrix client: how long
// a ring stands, and how long the recorder has to answer a "record me".
import { EventEmitter } from 'node:events';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { activeEdition } from '../../../src/plugin-api';
import { chat } from '../controller';
import { CallsController } from './controller';
import { RING_TYPE } from './rules';

const T0 = Date.UTC(2026, 11, 13, 12);

function standIn() {
  const client = Object.assign(new EventEmitter(), {
    inCall: [] as string[],
    sent: [] as unknown[],
    getUserId: () => '@me:hs',
    getDeviceId: () => 'ME',
    getAccountData: (type: string) => (type === 'm.direct' ? { getContent: () => ({ '@bob:hs': ['!dm'] }) } : undefined),
    getRoom: (roomId: string) => ({ roomId, getMember: (id: string) => ({ rawDisplayName: id === '@bob:hs' ? 'Bob' : id }), currentState: { getStateEvents: (_type: string, key?: string) => (key === undefined ? [] : null) } }),
    sendEvent: async (...args: unknown[]) => client.sent.push(args),
    matrixRTC: {
      getRoomSession: () => ({ memberships: client.inCall.map((sender) => ({ sender, deviceId: 'D', isExpired: () => false })) }),
    },
  });
  return client;
}

function liveEvent(client: ReturnType<typeof standIn>, type: string, sender: string, ts: number, content: Record<string, unknown> = {}) {
  const event = { getType: () => type, getSender: () => sender, getTs: () => ts, getContent: () => content, isState: () => false };
  client.emit('Room.timeline', event, client.getRoom('!dm'), false, false, { liveEvent: true });
}

let client: ReturnType<typeof standIn>;
let calls: CallsController;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  client = standIn();
  chat.client = client as never;
  calls = new CallsController();
  calls.follow();
});

afterEach(() => {
  chat.client = null;
  calls.follow();
  vi.useRealTimers();
  delete activeEdition.callRecorder;
});

describe('rings', () => {
  it('drops a ring within about 2 s once it is 5 s old and the caller is not in the call', () => {
    liveEvent(client, RING_TYPE, '@bob:hs', T0, { 'app.tovrin.video': true });
    expect(calls.state.rings).toMatchObject([{ roomId: '!dm', from: '@bob:hs', name: 'Bob', video: true }]);
    vi.advanceTimersByTime(4_000);
    expect(calls.state.rings).toHaveLength(1);
    vi.advanceTimersByTime(2_000);
    expect(calls.state.rings).toHaveLength(0);
  });

  it('keeps a ring while the caller is in the call, until it is 45 s old', () => {
    client.inCall = ['@bob:hs'];
    liveEvent(client, RING_TYPE, '@bob:hs', T0);
    vi.advanceTimersByTime(44_000);
    expect(calls.state.rings).toHaveLength(1);
    vi.advanceTimersByTime(2_000);
    expect(calls.state.rings).toHaveLength(0);
  });

  it('ignores a ring older than 45 s and the user\'s own, and a newer ring replaces the room\'s earlier one', () => {
    liveEvent(client, RING_TYPE, '@bob:hs', T0 - 45_001);
    liveEvent(client, RING_TYPE, '@me:hs', T0);
    expect(calls.state.rings).toHaveLength(0);
    liveEvent(client, RING_TYPE, '@bob:hs', T0 - 1000);
    liveEvent(client, RING_TYPE, '@bob:hs', T0, { 'app.tovrin.video': true });
    expect(calls.state.rings).toMatchObject([{ at: T0, video: true }]);
  });
});

describe('the recorder', () => {
  beforeEach(() => {
    activeEdition.callRecorder = '@recorder:hs';
  });

  it('reports a recorder silent for 20 s, and not one that answered', async () => {
    expect(await calls.recorderWish('!dm', true)).toBe('');
    expect(client.sent[0]).toEqual(['!dm', 'm.room.message', { msgtype: 'm.text', body: 'record me' }]);
    vi.advanceTimersByTime(19_999);
    expect(calls.state.errors['!dm']).toBeUndefined();
    vi.advanceTimersByTime(1);
    expect(calls.state.errors['!dm']).toBe('The recorder has not answered. It may be restarting, so try again in a minute.');

    expect(await calls.recorderWish('!dm', false)).toBe('');
    liveEvent(client, 'm.room.message', '@recorder:hs', Date.now(), { body: 'ok', 'app.tovrin.call.optins': { agreed: [] } });
    vi.advanceTimersByTime(25_000);
    expect(calls.state.waitingForRecorder['!dm']).toBe(false);
    expect(calls.state.errors['!dm']).toBe('The recorder has not answered. It may be restarting, so try again in a minute.');
  });

  it('says a failed send plainly', async () => {
    client.sendEvent = async () => {
      throw new Error('offline');
    };
    expect(await calls.recorderWish('!dm', true)).toBe('That did not send. Try again.');
  });
});
