import { describe, expect, it } from 'vitest';
import { loadStoredSkin, SKIN_KEY } from './applySkin';
import { brandSkin, editionLogo, emptySkin, skinPresets } from './skin';
import { decodeSkin, encodeSkin } from './skinCode';

const terminal = skinPresets.find((p) => p.id === 'terminal')!.skin;
const base64 = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));

describe('skin codes', () => {
  it('writes the non-empty fields in their order', () => {
    const code = encodeSkin(terminal);
    expect(code.startsWith('tovrin-skin:')).toBe(true);
    expect(atob(code.slice('tovrin-skin:'.length))).toBe(
      '{"spectrum":["#22c55e","#16a34a"],"accent":"#16a34a","bg":"#fbfdfb","radius":4}',
    );
    expect(encodeSkin(emptySkin)).toBe(`tovrin-skin:${btoa('{}')}`);
  });

  it.each([
    ['with its prefix', encodeSkin(terminal)],
    ['with spaces around it', `  ${encodeSkin(terminal)}\n`],
    ['without its prefix', encodeSkin(terminal).slice('tovrin-skin:'.length)],
    ['as plain JSON', '{"spectrum":["#22c55e","#16a34a"],"accent":"#16a34a","bg":"#fbfdfb","radius":4}'],
    ['as prefixed JSON', 'tovrin-skin:{"spectrum":["#22c55e","#16a34a"],"accent":"#16a34a","bg":"#fbfdfb","radius":4}'],
  ])('reads the Terminal preset back %s', (_, code) => {
    expect(decodeSkin(code)).toEqual(terminal);
  });

  it('keeps a name in any script', () => {
    const skin = { ...emptySkin, name: 'Café Ørsted 協同' };
    expect(decodeSkin(encodeSkin(skin))).toEqual(skin);
  });

  it.each([
    ['not base64', 'tovrin-skin:%%%'],
    ['base64 of text that is not JSON', base64('hello')],
    ['a JSON list', '[1,2]'],
    ['a script logo', '{"logo":"javascript:alert(1)"}'],
    ['a plain http logo', '{"logo":"http://tracker.example/pixel.png"}'],
    ['a protocol-relative logo', '{"logo":"//tracker.example/pixel.png"}'],
    ['a data logo', '{"logo":"data:image/svg+xml,<svg/>"}'],
    ['a colour that loads an address', '{"accent":"url(https://tracker.example/x)"}'],
    ['a spectrum entry that is no colour', base64('{"spectrum":["#fff","red; background: url(x)"]}')],
    ['a radius that is text', '{"radius":"12px"}'],
  ])('refuses %s', (_, code) => {
    expect(decodeSkin(code)).toBeNull();
  });

  it('accepts our own images and https logos', () => {
    expect(decodeSkin('{"logo":"/brand/tovrin.png"}')?.logo).toBe('/brand/tovrin.png');
    expect(decodeSkin('{"logo":"https://example.org/logo.png"}')?.logo).toBe('https://example.org/logo.png');
  });
});

describe('stored skin', () => {
  const ostravine = brandSkin('ostravine')!.skin;

  it.each([
    ['nothing stored', undefined, ostravine],
    ['an unreadable value', '{oops', ostravine],
    ['a /brand/ logo that is no brand logo', JSON.stringify({ name: 'X', logo: '/brand/other.png' }), ostravine],
    ['a stored preset', JSON.stringify(terminal), terminal],
    ['a brand logo', JSON.stringify({ logo: '/brand/tovrin.png' }), { ...emptySkin, logo: '/brand/tovrin.png' }],
  ])('with %s', (_, stored, expected) => {
    if (stored !== undefined) window.localStorage.setItem(SKIN_KEY, stored);
    expect(loadStoredSkin('ostravine')).toEqual(expected);
  });

  it('drops only the field a stored skin may not use, keeping the rest', () => {
    window.localStorage.setItem(SKIN_KEY, JSON.stringify({ name: 'Ours', accent: 'url(x)', radius: 8 }));
    expect(loadStoredSkin('ostravine')).toEqual({ ...emptySkin, name: 'Ours', radius: 8 });
  });

  it('is the empty skin for an edition without a brand skin', () => {
    expect(loadStoredSkin('')).toEqual(emptySkin);
  });
});

describe('a collective\'s own logo', () => {
  it.each([
    [{ id: 'vantle', defaultSkin: 'ostravine' }, '/brand/ostravine.png'],
    [{ id: 'tovrin', defaultSkin: '' }, '/brand/tovrin.png'],
    [{ id: 'elsewhere', defaultSkin: '' }, ''],
  ])('%o has %s', (edition, logo) => {
    expect(editionLogo(edition)).toBe(logo);
  });
});
