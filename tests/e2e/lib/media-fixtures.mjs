// Tiny media files made at test time: WAV tones, PNG pictures, MP3s through lame, and WebM
// recordings made by the page's own MediaRecorder.
import { spawnSync } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

/** A mono 16-bit WAV tone. */
export function wav(seconds, hz = 440, rate = 8000) {
  const samples = Math.round(seconds * rate);
  const out = Buffer.alloc(44 + samples * 2);
  out.write('RIFF', 0);
  out.writeUInt32LE(36 + samples * 2, 4);
  out.write('WAVEfmt ', 8);
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20);
  out.writeUInt16LE(1, 22);
  out.writeUInt32LE(rate, 24);
  out.writeUInt32LE(rate * 2, 28);
  out.writeUInt16LE(2, 32);
  out.writeUInt16LE(16, 34);
  out.write('data', 36);
  out.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i += 1) out.writeInt16LE(Math.round(Math.sin((2 * Math.PI * hz * i) / rate) * 12000), 44 + i * 2);
  return out;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4);
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, tail]);
}

/** An RGB PNG of one colour. */
export function png(width, height, [r, g, b] = [200, 40, 90]) {
  const row = Buffer.alloc(1 + width * 3);
  for (let x = 0; x < width; x += 1) row.set([r, g, b], 1 + x * 3);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', header), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

/** An MP3 of a sox tone through lame, with an embedded cover picture when given. */
export async function mp3({ seconds, hz = 440, cover = null }) {
  const dir = await mkdtemp(join(tmpdir(), 'tuvimo-mp3-'));
  try {
    const source = join(dir, 'tone.wav');
    const made = spawnSync('sox', ['-n', '-r', '22050', '-c', '1', '-b', '16', source, 'synth', String(seconds), 'sine', String(hz), 'vol', '0.5']);
    if (made.status !== 0) throw new Error(`sox: ${made.stderr}`);
    const args = ['--quiet', '-b', '64'];
    if (cover) {
      await writeFile(join(dir, 'cover.png'), cover);
      args.push('--ti', join(dir, 'cover.png'), '--tt', 'Cover song', '--ta', 'The Testers');
    }
    const encoded = spawnSync('lame', [...args, source, join(dir, 'out.mp3')]);
    if (encoded.status !== 0) throw new Error(`lame: ${encoded.stderr}`);
    return await readFile(join(dir, 'out.mp3'));
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

/**
 * Records a WebM in the page with MediaRecorder (no duration in its header, as recordings are):
 * a tone for `audio`, else a canvas of moving noise. Answers the bytes.
 */
export async function recordWebm(page, options) {
  // A page starved of frames by a loaded machine may record nothing at all: it records again.
  for (let attempt = 1; ; attempt += 1) {
    const bytes = await recordOnce(page, options);
    if (bytes.length > 0 || attempt === 3) return bytes;
  }
}

async function recordOnce(page, { kind, ms, bitsPerSecond }) {
  const base64 = await page.evaluate(
    async ({ kind, ms, bitsPerSecond }) => {
      let stream;
      let stopDrawing = () => {};
      let ctx = null;
      if (kind === 'audio') {
        ctx = new AudioContext();
        const osc = ctx.createOscillator();
        const dest = ctx.createMediaStreamDestination();
        osc.connect(dest);
        osc.start();
        stream = dest.stream;
      } else {
        const canvas = document.createElement('canvas');
        canvas.width = 640;
        canvas.height = 360;
        const g = canvas.getContext('2d');
        const image = g.createImageData(640, 360);
        // Drawn on a timer into a canvas of the document: a detached canvas records no frames.
        canvas.style.cssText = 'position:fixed;left:-10000px;top:0';
        document.body.append(canvas);
        const draw = () => {
          for (let i = 0; i < image.data.length; i += 4) {
            const v = (Math.random() * 255) | 0;
            image.data[i] = v;
            image.data[i + 1] = 255 - v;
            image.data[i + 2] = (v * 7) & 255;
            image.data[i + 3] = 255;
          }
          g.putImageData(image, 0, 0);
        };
        draw();
        const timer = setInterval(draw, 40);
        stopDrawing = () => {
          clearInterval(timer);
          canvas.remove();
        };
        stream = canvas.captureStream(25);
      }
      const type = kind === 'audio' ? 'audio/webm;codecs=opus' : 'video/webm;codecs=vp8';
      const recorder = new MediaRecorder(stream, { mimeType: type, ...(bitsPerSecond ? { [kind === 'audio' ? 'audioBitsPerSecond' : 'videoBitsPerSecond']: bitsPerSecond } : {}) });
      const parts = [];
      recorder.ondataavailable = (e) => e.data.size && parts.push(e.data);
      const stopped = new Promise((resolve) => (recorder.onstop = resolve));
      recorder.start(250);
      await new Promise((resolve) => setTimeout(resolve, ms));
      recorder.stop();
      await stopped;
      stopDrawing();
      await ctx?.close();
      const bytes = new Uint8Array(await new Blob(parts).arrayBuffer());
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(text);
    },
    { kind, ms, bitsPerSecond },
  );
  return Buffer.from(base64, 'base64');
}

/** Uploads bytes as `bob` would; answers the file record. */
export async function upload(server, token, name, type, bytes) {
  const form = new FormData();
  form.append('file', new Blob([bytes], { type }), name);
  const res = await fetch(`${server.baseUrl}/api/files/upload`, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: form });
  if (res.status !== 200) throw new Error(`upload ${name}: ${res.status} ${await res.text()}`);
  return (await res.json()).file;
}
