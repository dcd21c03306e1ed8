// A small RGBA pixel canvas and its PNG encoding, enough for the office's pixel art. Everything it
// writes depends only on what was drawn: no time, no randomness, so two runs give the same bytes.
import { deflateSync } from 'node:zlib';

export class Canvas {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.pixels = new Uint8Array(width * height * 4);
  }

  // Paints one pixel with a colour [r, g, b, a], blended over what is there.
  plot(x, y, [r, g, b, a = 255]) {
    x = Math.floor(x);
    y = Math.floor(y);
    if (x < 0 || y < 0 || x >= this.width || y >= this.height || a === 0) return;
    const i = (y * this.width + x) * 4;
    const p = this.pixels;
    if (a === 255 || p[i + 3] === 0) {
      p.set([r, g, b, a], i);
      return;
    }
    const alpha = a / 255;
    const below = p[i + 3] / 255;
    const out = alpha + below * (1 - alpha);
    const mix = (top, bottom) => Math.round((top * alpha + bottom * below * (1 - alpha)) / out);
    p.set([mix(r, p[i]), mix(g, p[i + 1]), mix(b, p[i + 2]), Math.round(out * 255)], i);
  }

  rect(x, y, w, h, colour) {
    for (let yy = Math.max(0, Math.floor(y)); yy < Math.min(this.height, Math.floor(y + h)); yy++) {
      for (let xx = Math.max(0, Math.floor(x)); xx < Math.min(this.width, Math.floor(x + w)); xx++) this.plot(xx, yy, colour);
    }
  }

  // A filled ellipse inside the box (x, y, w, h).
  ellipse(x, y, w, h, colour) {
    const cx = x + w / 2;
    const cy = y + h / 2;
    for (let yy = Math.floor(y); yy < y + h; yy++) {
      for (let xx = Math.floor(x); xx < x + w; xx++) {
        const dx = (xx + 0.5 - cx) / (w / 2);
        const dy = (yy + 0.5 - cy) / (h / 2);
        if (dx * dx + dy * dy <= 1) this.plot(xx, yy, colour);
      }
    }
  }

  // A one-pixel outline of a rectangle.
  frame(x, y, w, h, colour) {
    this.rect(x, y, w, 1, colour);
    this.rect(x, y + h - 1, w, 1, colour);
    this.rect(x, y, 1, h, colour);
    this.rect(x + w - 1, y, 1, h, colour);
  }

  // Copies another canvas in at (x, y), blended.
  draw(other, x, y) {
    for (let yy = 0; yy < other.height; yy++) {
      for (let xx = 0; xx < other.width; xx++) {
        const i = (yy * other.width + xx) * 4;
        const a = other.pixels[i + 3];
        if (a) this.plot(x + xx, y + yy, [other.pixels[i], other.pixels[i + 1], other.pixels[i + 2], a]);
      }
    }
  }

  // The canvas enlarged by a whole factor, each pixel a square block.
  scaled(factor) {
    const out = new Canvas(this.width * factor, this.height * factor);
    for (let y = 0; y < out.height; y++) {
      for (let x = 0; x < out.width; x++) {
        const i = (Math.floor(y / factor) * this.width + Math.floor(x / factor)) * 4;
        out.pixels.set(this.pixels.subarray(i, i + 4), (y * out.width + x) * 4);
      }
    }
    return out;
  }

  // The canvas as a PNG file: 8-bit RGBA (colour type 6), so transparency survives.
  png() {
    const raw = Buffer.alloc((this.width * 4 + 1) * this.height);
    for (let y = 0; y < this.height; y++) {
      raw[y * (this.width * 4 + 1)] = 0;
      Buffer.from(this.pixels.buffer, y * this.width * 4, this.width * 4).copy(raw, y * (this.width * 4 + 1) + 1);
    }
    const header = Buffer.alloc(13);
    header.writeUInt32BE(this.width, 0);
    header.writeUInt32BE(this.height, 4);
    header.set([8, 6, 0, 0, 0], 8);
    return Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk('IHDR', header),
      chunk('IDAT', deflateSync(raw, { level: 9 })),
      chunk('IEND', Buffer.alloc(0)),
    ]);
  }
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

// "#rrggbb" (and an optional alpha 0..255) as a colour.
export function hex(text, alpha = 255) {
  const n = parseInt(text.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255, alpha];
}

// A colour mixed towards another by t (0..1); for lighting the backgrounds by time of day.
export function mix([r, g, b, a], [r2, g2, b2], t) {
  return [Math.round(r + (r2 - r) * t), Math.round(g + (g2 - g) * t), Math.round(b + (b2 - b) * t), a];
}
