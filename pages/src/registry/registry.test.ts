import { describe, expect, it } from 'vitest';
import { editionConfigs } from '../edition/editions';
import { allPlugins, catalogFor, collectPlugins, releasePluginsFor } from './registry';

describe('plugin catalogue', () => {
  it.each([
    ['vantle', ['agent', 'watch', 'meet', 'chat', 'pay', 'swap', 'exchange', 'journal', 'onchain']],
    ['tovrin', ['agent', 'watch', 'meet', 'chat', 'pay', 'swap', 'magazine', 'onchain', 'invite']],
  ])('lists the release plugins of %s by rank, dropping ids without a module', (edition, expected) => {
    expect(catalogFor(editionConfigs[edition], allPlugins).map((p) => p.id)).toEqual(expected);
    expect(releasePluginsFor(editionConfigs[edition])).toContain(edition === 'tovrin' ? 'operations' : 'exchange');
  });

  it('ranks a showcase rail first and keeps ids alphabetical on equal rank', () => {
    const edition = { ...editionConfigs.vantle, rail: ['pay'] };
    const twin = { ...allPlugins.find((p) => p.id === 'chat')!, id: 'chat-b' };
    const order = catalogFor({ ...edition, optional: [...edition.optional, 'chat-b'] }, [twin, ...allPlugins]).map((p) => p.id);
    expect(order.slice(0, 1)).toEqual(['pay']);
    expect(order.indexOf('chat-b')).toBe(order.indexOf('chat') + 1);
  });

  it('takes only plugin records from module files', () => {
    const Panel = () => null;
    const found = collectPlugins({
      a: { agent: { id: 'x', kind: 'plugin', Panel }, helper: () => 1, core: { id: 'y', kind: 'core', Panel } },
      b: { nopanel: { id: 'z', kind: 'plugin' } },
    });
    expect(found.map((p) => p.id)).toEqual(['x']);
  });
});
