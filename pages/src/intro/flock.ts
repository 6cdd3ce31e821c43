// The intro's flock: particles that wander together, then settle on the logo.

export interface Particle {
  x: number;
  y: number;
  vx: number;
  vy: number;
  phase: number;
  arrival: number;
  tx: number;
  ty: number;
}

export const FLOCK_MS = 2800;
const CELL = 40;

export const smooth = (x: number) => {
  const c = Math.min(1, Math.max(0, x));
  return c * c * (3 - 2 * c);
};

export function particleCount(width: number, height: number): number {
  return Math.round(Math.min(700, Math.max(350, (width * height) / 1400)));
}

export function makeFlock(width: number, height: number, random = Math.random): Particle[] {
  const count = particleCount(width, height);
  const short = Math.min(width, height);
  const cx = width / 2 - 0.15 * width;
  const cy = height / 2;
  const p = 0.32 * short;
  return Array.from({ length: count }, (_, i) => {
    const angle = random() * 2 * Math.PI;
    const r = random() * 0.25 * short;
    const ring = (2 * Math.PI * i) / count;
    return {
      x: cx + r * Math.cos(angle),
      y: cy + (r / 2) * Math.sin(angle),
      vx: 2 + random(),
      vy: 2 * random() - 1,
      phase: random() * 2 * Math.PI,
      arrival: -250 + random() * 450,
      tx: width / 2 + 0.4 * p * Math.cos(ring),
      ty: height / 2 + 0.4 * p * Math.sin(ring),
    };
  });
}

/** Points of the logo's dark opaque pixels, centred on the window. */
export function logoTargets(pixels: Uint8ClampedArray, size: number, width: number, height: number): [number, number][] {
  const step = Math.max(2, Math.round(size / 90));
  const left = width / 2 - size / 2;
  const top = height / 2 - size / 2;
  const points: [number, number][] = [];
  for (let y = 0; y < size; y += step)
    for (let x = 0; x < size; x += step) {
      const i = (y * size + x) * 4;
      if (pixels[i + 3] > 128 && Math.min(pixels[i], pixels[i + 1], pixels[i + 2]) < 235) points.push([left + x, top + y]);
    }
  return points;
}

/** Gives the particles, in shuffled order, the points spread evenly over the list. */
export function aimAt(flock: Particle[], points: [number, number][], random = Math.random): void {
  if (!points.length) return;
  const order = flock.map((_, i) => i);
  for (let i = order.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [order[i], order[j]] = [order[j], order[i]];
  }
  order.forEach((index, k) => {
    const [x, y] = points[Math.floor((k * points.length) / flock.length)];
    flock[index].tx = x;
    flock[index].ty = y;
  });
}

export function stepFlock(flock: Particle[], t: number, s: number, width: number, height: number): void {
  const grid = new Map<string, Particle[]>();
  for (const q of flock) {
    const key = `${Math.floor(q.x / CELL)},${Math.floor(q.y / CELL)}`;
    const cell = grid.get(key);
    if (cell) cell.push(q);
    else grid.set(key, [q]);
  }
  const hx = width / 2 + 0.22 * width * Math.cos(t / 520);
  const hy = height / 2 + 0.16 * height * Math.sin(t / 380);
  for (const q of flock) {
    const m = smooth((t - 1700 - q.arrival) / (1100 - q.arrival));
    let n = 0, px = 0, py = 0, vx = 0, vy = 0, sx = 0, sy = 0;
    const gx = Math.floor(q.x / CELL);
    const gy = Math.floor(q.y / CELL);
    for (let dx = -1; dx <= 1; dx++)
      for (let dy = -1; dy <= 1; dy++)
        for (const o of grid.get(`${gx + dx},${gy + dy}`) ?? []) {
          if (o === q) continue;
          const ex = q.x - o.x;
          const ey = q.y - o.y;
          const d2 = ex * ex + ey * ey;
          if (d2 > CELL * CELL) continue;
          n++;
          px += o.x;
          py += o.y;
          vx += o.vx;
          vy += o.vy;
          if (d2 < 64) {
            sx += ex / (d2 + 1);
            sy += ey / (d2 + 1);
          }
        }
    let ax = 0, ay = 0;
    if (n) {
      ax += (px / n - q.x) * 0.004 + (vx / n - q.vx) * 0.06;
      ay += (py / n - q.y) * 0.004 + (vy / n - q.vy) * 0.06;
    }
    ax += sx * 1.4;
    ay += sy * 1.4;
    const w = t / 700 + q.phase + q.x / 180;
    ax += 0.12 * Math.cos(w) + (hx - q.x) * 0.0009;
    ay += 0.16 * Math.sin(1.3 * w) + (hy - q.y) * 0.0009;
    q.vx += ax * (1 - m) * s;
    q.vy += ay * (1 - m) * s;
    q.vx += ((q.tx - q.x) * 0.045 - q.vx * 0.38) * m * s;
    q.vy += ((q.ty - q.y) * 0.045 - q.vy * 0.38) * m * s;
    const speed = Math.hypot(q.vx, q.vy);
    const lo = 2.2 * (1 - m);
    const hi = 4.2 + 10 * m;
    const clamped = Math.min(hi, Math.max(lo, speed));
    if (speed > 0 && clamped !== speed) {
      q.vx *= clamped / speed;
      q.vy *= clamped / speed;
    }
    q.x += q.vx * s;
    q.y += q.vy * s;
  }
}
