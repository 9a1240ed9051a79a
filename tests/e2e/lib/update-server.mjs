// A local update host for the updater tests: HTTPS on 127.0.0.1 with a throw-away certificate,
// test signing keys made by minisign, and a manifest the test can swap between checks.
import { createServer } from 'node:https';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/** A minisign key pair in `dir` (no password). */
export function makeSigningKey(dir, name) {
  const pub = join(dir, `${name}.pub`);
  const key = join(dir, `${name}.key`);
  execFileSync('minisign', ['-G', '-W', '-p', pub, '-s', key], { stdio: 'ignore' });
  const pubText = readFileSync(pub, 'utf8');
  return {
    pub,
    key,
    pubText,
    /** The configuration's form: base64 of the .pub file. */
    pubBase64: Buffer.from(pubText).toString('base64'),
  };
}

/** The .sig file text of `bytes` signed with `signingKey`; the trusted comment names the version signed. */
export function signBytes(dir, signingKey, bytes, trustedComment = 'timestamp:1700000000\tfile:tuvimo-1.3.0.sh') {
  const file = join(dir, `payload-${Math.random().toString(16).slice(2)}`);
  writeFileSync(file, bytes);
  execFileSync('minisign', ['-S', '-s', signingKey.key, '-m', file, '-x', `${file}.sig`, '-t', trustedComment], {
    stdio: 'ignore',
  });
  return readFileSync(`${file}.sig`, 'utf8');
}

/** Manifests carry the .sig file base64-encoded. */
export const manifestSignature = (sigText) => Buffer.from(sigText).toString('base64');

/**
 * Starts the host. `files` maps paths to bytes; `manifest` (an object, or a text as it is) is served at
 * /updates/shell-update.json. Answers { url(path), origin, caFile, setManifest, setFile, requests, close }.
 */
export async function startUpdateServer() {
  const dir = mkdtempSync(join(tmpdir(), 'tuvimo-update-host-'));
  const keyFile = join(dir, 'host.key');
  const certFile = join(dir, 'host.crt');
  execFileSync('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', keyFile, '-out', certFile, '-days', '1', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1',
  ], { stdio: 'ignore' });

  let manifest = null;
  const files = new Map();
  const requests = [];
  const server = createServer({ key: readFileSync(keyFile), cert: readFileSync(certFile) }, (req, res) => {
    requests.push(req.url);
    if (req.url === '/updates/shell-update.json') {
      if (manifest === null) {
        res.writeHead(204);
        res.end();
        return;
      }
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(typeof manifest === 'string' ? manifest : JSON.stringify(manifest));
      return;
    }
    const body = files.get(req.url);
    if (!body) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `https://127.0.0.1:${server.address().port}`;
  return {
    dir,
    origin,
    caFile: certFile,
    endpoint: `${origin}/updates/shell-update.json`,
    url: (path) => `${origin}${path}`,
    setManifest(value) { manifest = value; },
    setFile(path, bytes) { files.set(path, Buffer.from(bytes)); },
    requests,
    async close() {
      server.closeAllConnections?.();
      await new Promise((resolve) => server.close(resolve));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
