import { describe, expect, it } from 'vitest';
import { skinTokens, spectrumGradient } from './applySkin';
import { inkColour, isTooDark, textOnColour } from './colours';
import { emptySkin } from './skin';

describe('dark-mode colour rules', () => {
  const skin = { ...emptySkin, spectrum: ['#101010', '#ff9500'], accent: '#000000', bg: '#fffaf7', fg: '#202020', radius: 6 };

  it('in dark mode leaves the sheet accent and background and lightens dark spectrum colours', () => {
    expect(skinTokens(skin, true)).toEqual({
      '--spectrum': 'linear-gradient(90deg, #ededed 0%, #ff9500 100%)',
      '--accent': null,
      '--bg': null,
      '--fg': null,
      '--radius': '6px',
    });
  });

  it('in light mode uses the skin as given', () => {
    expect(skinTokens(skin, false)).toEqual({
      '--spectrum': 'linear-gradient(90deg, #101010 0%, #ff9500 100%)',
      '--accent': '#000000',
      '--bg': '#fffaf7',
      '--fg': '#202020',
      '--radius': '6px',
    });
  });

  it('leaves every token to the sheet for the empty skin', () => {
    expect(Object.values(skinTokens(emptySkin, true)).every((v) => v === null)).toBe(true);
  });

  it.each([
    [['#ff0000'], 'linear-gradient(90deg, #ff0000 0%, #ff0000 100%)'],
    [['#a00', '#0a0', '#00a', '#aaa'], 'linear-gradient(90deg, #aa0000 0%, #00aa00 33%, #0000aa 67%, #aaaaaa 100%)'],
    [[], null],
  ])('spreads %j evenly', (colours, expected) => {
    expect(spectrumGradient(colours, false)).toBe(expected);
  });

  it.each([
    ['#000', true],
    ['101010', true],
    ['#555555', false],
    ['#808080', false],
    ['#0a84ff', false],
    ['#ff0000', true],
    ['not a colour', false],
  ])('%s counts as too dark: %s', (colour, dark) => {
    expect(isTooDark(colour)).toBe(dark);
  });
});

describe('module colours', () => {
  it.each([
    ['agent', '#7b4fc4'],
    ['notes', '#ffd400'],
    ['settings', '#6b6b6b'],
    ['a', '#1f9d6b'],
    ['ab', '#0078bf'],
    ['mail', '#ff7a3d'],
    ['publish', '#ff48b0'],
    ['understand', '#7b4fc4'],
    ['constructor', '#7b4fc4'],
  ])('inkColour(%s) is %s', (id, colour) => {
    expect(inkColour(id)).toBe(colour);
  });

  it.each([
    ['#ffd400', '#1a1a1a'],
    ['#e0a800', '#1a1a1a'],
    ['#ffffff', '#1a1a1a'],
    ['#0078bf', '#ffffff'],
    ['#7b4fc4', '#ffffff'],
    ['#fff', '#ffffff'],
  ])('textOnColour(%s) is %s', (colour, text) => {
    expect(textOnColour(colour)).toBe(text);
  });
});
