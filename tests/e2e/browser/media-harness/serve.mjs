// Serves the media harness page with the pinned livekit-client, and the Chromium switches its
// participants run with: fake devices (a tone file for the microphone) and loopback candidates.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { REPO_ROOT } from '../../lib/browser.mjs';

const HARNESS = fileURLToPath(new URL('./', import.meta.url));
const CLIENT = join(REPO_ROOT, 'web', 'node_modules', 'livekit-client', 'dist', 'livekit-client.esm.mjs');

export function mediaBrowserArgs(toneFile) {
  return [
    '--use-fake-device-for-media-stream',
    '--use-fake-ui-for-media-stream',
    `--use-file-for-fake-audio-capture=${toneFile}`,
    '--allow-loopback-in-peer-connection',
    '--autoplay-policy=no-user-gesture-required',
    '--disable-features=WebRtcHideLocalIpsWithMdns',
  ];
}

/** Serves the harness page and the pinned client bundle. */
export async function serveHarness() {
  const files = {
    '/': [join(HARNESS, 'index.html'), 'text/html'],
    '/harness.mjs': [join(HARNESS, 'harness.mjs'), 'text/javascript'],
    '/livekit-client.mjs': [CLIENT, 'text/javascript'],
  };
  const server = createServer(async (req, res) => {
    const entry = files[new URL(req.url ?? '/', 'http://x').pathname];
    if (!entry) return res.writeHead(404).end();
    res.writeHead(200, { 'content-type': entry[1], 'cache-control': 'no-store' }).end(await readFile(entry[0]));
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((ok) => server.close(ok)) };
}
