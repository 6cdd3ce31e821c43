import { useEffect, useRef, useState } from 'react';
import { buildEdition } from '../edition/collectives';
import { brandSkin } from '../look/skin';
import { aimAt, FLOCK_MS, logoTargets, makeFlock, smooth, stepFlock, type Particle } from './flock';
import './intro.css';

const FADE_AT = 2470;
const FADE_MS = 680;
const END_AT = 3150;
const LEAVE_MS = 450;

/** Once per session, unless the system asks for less motion. */
export function shouldPlayIntro(): boolean {
  if (!buildEdition.intro) return false;
  try {
    if (window.sessionStorage.getItem('intro.seen') === '1') return false;
  } catch {
    /* no session storage: play it */
  }
  return !window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
}

function draw(ctx: CanvasRenderingContext2D, flock: Particle[], t: number, logo: HTMLImageElement | null, size: number) {
  const { width, height } = ctx.canvas;
  ctx.clearRect(0, 0, width, height);
  const fade = Math.min(1, Math.max(0, (t - FADE_AT) / FADE_MS));
  const q = 1.1 + 0.5 * (1 - smooth((t - 1700) / 1100));
  ctx.globalAlpha = 1 - fade;
  ctx.fillStyle = '#0a0a0a';
  for (const p of flock) {
    ctx.beginPath();
    ctx.ellipse(p.x, p.y, 1.6 * q, q, Math.atan2(p.vy, p.vx), 0, 2 * Math.PI);
    ctx.fill();
  }
  if (logo && fade > 0) {
    ctx.globalAlpha = fade;
    ctx.filter = 'contrast(112%)';
    ctx.drawImage(logo, width / 2 - size / 2, height / 2 - size / 2, size, size);
    ctx.filter = 'none';
  }
  ctx.globalAlpha = 1;
}

export function IntroAnimation() {
  const [state, setState] = useState<'hidden' | 'playing' | 'leaving'>(() => (shouldPlayIntro() ? 'playing' : 'hidden'));
  const canvas = useRef<HTMLCanvasElement>(null);
  // Only forward: a click queued behind the leave timer's update must not
  // bring a hidden intro back to 'leaving', where no timer would end it.
  const leave = () => setState((s) => (s === 'playing' ? 'leaving' : s));

  useEffect(() => {
    if (state !== 'playing') return;
    try {
      window.sessionStorage.setItem('intro.seen', '1');
    } catch {
      /* it may play again next time */
    }
    const el = canvas.current!;
    const ratio = window.devicePixelRatio || 1;
    el.width = Math.round(window.innerWidth * ratio);
    el.height = Math.round(window.innerHeight * ratio);
    const ctx = el.getContext('2d');
    if (!ctx) {
      setState('hidden');
      return;
    }
    const { width, height } = el;
    const size = 0.32 * Math.min(width, height);
    const flock = makeFlock(width, height);
    let logo: HTMLImageElement | null = null;
    const src = brandSkin(buildEdition.defaultSkin)?.skin.logo;
    if (src) {
      const img = new Image();
      img.onload = () => {
        const off = document.createElement('canvas');
        off.width = off.height = Math.max(1, Math.round(size));
        const octx = off.getContext('2d', { willReadFrequently: true });
        if (!octx) return;
        octx.drawImage(img, 0, 0, off.width, off.height);
        aimAt(flock, logoTargets(octx.getImageData(0, 0, off.width, off.height).data, off.width, width, height));
        logo = img;
      };
      img.src = src;
    }
    const start = performance.now();
    let last = start;
    let frame = 0;
    const tick = (now: number) => {
      const t = now - start;
      const s = Math.min(2, (now - last) / (1000 / 60));
      last = now;
      if (t < FLOCK_MS) stepFlock(flock, t, s, width, height);
      draw(ctx, flock, t, logo, size);
      if (t >= END_AT) {
        leave();
        return;
      }
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [state]);

  useEffect(() => {
    if (state !== 'leaving') return;
    const timer = window.setTimeout(() => setState('hidden'), LEAVE_MS);
    return () => window.clearTimeout(timer);
  }, [state]);

  if (state === 'hidden') return null;
  return (
    <div className="intro" data-leaving={state === 'leaving'} onClick={leave} aria-hidden>
      <canvas ref={canvas} />
    </div>
  );
}
