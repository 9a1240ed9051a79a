// A screen share as its viewer sees it: the real shell in a voice channel on the reference server
// and the media stand-in, sharing a 1920 × 1080 screen filled by the capture scene (every cell
// changing each frame, its frame counter along the top row) through its native capture; a headless
// Chromium page in the same channel watches it. With `reference`, a Chromium window on the same
// display shares the same screen through the engine's own display capture into the same call, for
// a same-run comparison. The viewer reads the counter of every frame it decodes, so each leg gives
// the decoded frame rate and how long a change on the screen took to reach the viewer.
//   const call = await startShareCall({ reference: true });
//   const leg = await call.measure('shell', { seconds: 10 });   // or 'browser'
//   await call.stop();
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { startClient } from './browser.mjs';
import { BUILD_DIR, launchShell, makeHome, signInThroughScreen, startDisplay, until } from './desktop.mjs';
import { startMediaStandIn } from './media-stand-in.mjs';
import { startReferenceServer } from './reference-server.mjs';
import { SCENE_COUNTER } from './scene-counter.mjs';
import { apiCall, freshUser, signedInWithHooks } from '../browser/sign-in-steps.mjs';

const MEDIA = ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--allow-loopback-in-peer-connection', '--autoplay-policy=no-user-gesture-required', '--disable-features=WebRtcHideLocalIpsWithMdns'];

// Every peer connection of a page, for its statistics.
const RECORD_CONNECTIONS = `(() => {
  if (window.__connections) return;
  window.__connections = [];
  const Original = window.RTCPeerConnection;
  window.RTCPeerConnection = function (...args) { const pc = new Original(...args); window.__connections.push(pc); return pc; };
  window.RTCPeerConnection.prototype = Original.prototype;
  Object.setPrototypeOf(window.RTCPeerConnection, Original);
})();`;

// The viewer's reader of a received track, in a worker that the decoded frames go to directly:
// each frame's counter (24 cells of 32 px along the top row, white for a set bit) and when it came.
const READER_WORKER = `
  const seen = [];
  ${SCENE_COUNTER}
  let reader = null;
  onmessage = async (e) => {
    if (e.data.stop) { reader?.cancel(); postMessage({ seen }); return; }
    reader = e.data.readable.getReader();
    for (;;) {
      const { value, done } = await reader.read().catch(() => ({ done: true }));
      if (done) return;
      const at = performance.timeOrigin + performance.now();
      const width = value.displayWidth;
      try { seen.push([await counter(value), at, width, value.metadata?.().rtpTimestamp]); } catch {}
      value.close();
    }
  };`;

// Reads a track in a worker until `window[name]()` stops it and answers the frames seen.
const readTrack = (track, name) => `
  const readable = new MediaStreamTrackProcessor({ track: ${track}.clone() }).readable;
  const worker = new Worker(URL.createObjectURL(new Blob([${JSON.stringify(READER_WORKER)}], { type: 'text/javascript' })));
  worker.postMessage({ readable }, [readable]);
  window.${name} = () => new Promise((resolve) => { worker.onmessage = (e) => { worker.terminate(); resolve(e.data.seen); }; worker.postMessage({ stop: true }); });`;

// Reads the remote screen track of `userId` in the viewer page until stopped.
const startReading = (userId) => `(async () => {
  const track = await new Promise((resolve, reject) => {
    const until = Date.now() + 30000;
    const look = () => {
      // Asked again until the share is there: a wish made before the share was announced is not kept.
      window.__tuvimoCalls.watchScreens([${userId}]);
      const t = window.__tuvimoCalls.remoteScreenTrack(${userId});
      if (t) resolve(t); else if (Date.now() > until) reject(new Error('no screen track of ${userId}')); else setTimeout(look, 100);
    };
    look();
  });
  ${readTrack('track', '__shareReader')}
  return true;
})()`;

// Reads the sharer's own track (the one the capture hook shared last) until stopped.
const START_READING_OWN = `(() => {
  ${readTrack('window.__tuvimoCaptureE2E.shared.at(-1).stream.getVideoTracks()[0]', '__ownReader')}
  return true;
})()`;

// The statistics of the video being sent (the sharer's page) or received (the viewer's), summed.
const VIDEO_STATS = `(async () => {
  const out = { encoded: 0, sent: 0, decoded: 0, received: 0, bytesSent: 0, encodeTime: 0, source: 0, limitation: '', width: 0, jitterDelay: 0, emitted: 0, qp: 0, keyEncoded: 0, jitterTarget: 0, dropped: 0, decodeTime: 0, assembly: 0, nacks: 0, plis: 0, keyDecoded: 0 };
  for (const pc of window.__connections ?? []) {
    if (pc.connectionState === 'closed') continue;
    const report = await pc.getStats();
    report.forEach((s) => {
      // The sender's bandwidth estimate, on the pair its transport uses.
      if (s.type === 'transport' && report.get(s.selectedCandidatePairId)?.availableOutgoingBitrate) out.available = Math.max(out.available ?? 0, report.get(s.selectedCandidatePairId).availableOutgoingBitrate);
      if (s.kind !== 'video' && s.type !== 'media-source') return;
      if (s.type === 'outbound-rtp') { out.impl = s.encoderImplementation; out.encoded += s.framesEncoded ?? 0; out.sent += s.framesSent ?? 0; out.bytesSent += s.bytesSent ?? 0; out.encodeTime += s.totalEncodeTime ?? 0; out.qp += s.qpSum ?? 0; out.keyEncoded += s.keyFramesEncoded ?? 0; out.limitation = s.qualityLimitationReason ?? ''; out.width = s.frameWidth ?? out.width; }
      if (s.type === 'media-source' && s.kind === 'video') out.source += s.frames ?? 0;
      if (s.type === 'inbound-rtp') { out.decoded += s.framesDecoded ?? 0; out.received += s.framesReceived ?? 0; out.jitterDelay += s.jitterBufferDelay ?? 0; out.emitted += s.jitterBufferEmittedCount ?? 0; out.jitterTarget += s.jitterBufferTargetDelay ?? 0; out.dropped += s.framesDropped ?? 0; out.decodeTime += s.totalDecodeTime ?? 0; out.assembly += s.totalAssemblyTime ?? 0; out.nacks += s.nackCount ?? 0; out.plis += s.pliCount ?? 0; out.keyDecoded += s.keyFramesDecoded ?? 0; out.width = s.frameWidth ?? out.width; }
    });
  }
  return out;
})()`;

// A silent microphone for a page without fake devices (the reference sharer), so it can join.
const SILENT_MICROPHONE = `(() => {
  const md = navigator.mediaDevices;
  const original = md.getUserMedia.bind(md);
  md.getUserMedia = async (c) => {
    if (!c || !c.audio || c.video) return original(c);
    const context = new AudioContext();
    const out = context.createMediaStreamDestination();
    context.createConstantSource().connect(out);
    return out.stream;
  };
})();`;

const quantile = (values, q) => {
  if (!values.length) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};

/**
 * Where a leg's time goes, from the statistics at its start and end (viewer v0, v1; sender s0, s1)
 * and the viewer's frames with their RTP times: per decoded frame, the time from its first packet
 * to its last (`assemblyMs`, the sender's pacing of a frame), the jitter buffer's target and the
 * decode; the viewer's drops, NACKs, PLIs and key frames; the encoder's mean QP and key frames; the
 * p5–p95 spread of each frame's RTP time against when the scene drew it (`stampSpreadMs`, the
 * capture path's variation) and of its arrival against its RTP time (`arrivalSpreadMs`).
 */
function where(v0, v1, s0, s1, seen, stamps) {
  const per = (a, b, n) => (n > 0 ? (1000 * (b - a)) / n : NaN);
  const decoded = v1.decoded - v0.decoded;
  const encoded = s1.encoded - s0.encoded;
  const timed = seen.filter(([counter, , , rtp]) => rtp !== undefined && stamps.has(counter)).map(([counter, at, , rtp]) => ({ rtp: rtp / 90, drawn: stamps.get(counter), at }));
  const spread = (v) => (v.length ? quantile(v, 0.95) - quantile(v, 0.05) : NaN);
  return {
    assemblyMs: per(v0.assembly, v1.assembly, decoded),
    jitterTargetMs: per(v0.jitterTarget, v1.jitterTarget, v1.emitted - v0.emitted),
    decodeMs: per(v0.decodeTime, v1.decodeTime, decoded),
    dropped: v1.dropped - v0.dropped,
    nacks: v1.nacks - v0.nacks,
    plis: v1.plis - v0.plis,
    keyDecoded: v1.keyDecoded - v0.keyDecoded,
    qp: encoded > 0 ? (s1.qp - s0.qp) / encoded : NaN,
    keyEncoded: s1.keyEncoded - s0.keyEncoded,
    stampSpreadMs: spread(timed.map((t) => t.rtp - t.drawn)),
    arrivalSpreadMs: spread(timed.map((t) => t.at - t.rtp)),
  };
}

/** Sets up the call; `reference` adds the browser that shares the same scene through the engine's display capture. */
export async function startShareCall({ reference = false, preset = { resolution: '1080p', fps: 30, bitrate: 'medium' } } = {}) {
  const parts = {};
  const stop = async () => {
    parts.scene?.kill();
    await parts.shell?.stop().catch(() => {});
    await Promise.all([parts.viewer?.close(), parts.sharer?.close()].filter(Boolean));
    await Promise.all([parts.server?.stop(), parts.media?.stop()].filter(Boolean));
    parts.display?.stop();
    parts.home?.remove();
  };
  try {
    parts.home = makeHome();
    parts.media = await startMediaStandIn();
    const livekit = { LIVEKIT_URL: parts.media.url, LIVEKIT_API_KEY: parts.media.keys.apiKey, LIVEKIT_API_SECRET: parts.media.keys.apiSecret };
    [parts.display, parts.server, parts.viewer] = await Promise.all([
      startDisplay({ wm: true }),
      startReferenceServer({ quiet: true, env: livekit }),
      startClient({ args: MEDIA }),
    ]);
    const server = parts.server;
    const who = { desk: freshUser('desk'), view: freshUser('view'), ref: freshUser('ref') };
    const ids = {};
    [ids.desk, ids.view, ids.ref] = (await server.control.seedMessaging({ users: [who.desk, who.view, who.ref] })).users;
    const tokens = {};
    for (const name of Object.keys(who)) tokens[name] = (await server.control.signIn(who[name].email)).token;
    const guild = (await apiCall(server, 'POST', '/api/guilds', { token: tokens.desk, body: { name: 'Share', slug: `share_${process.pid}` } })).guild;
    for (const name of ['view', 'ref']) await apiCall(server, 'POST', `/api/guilds/${guild.id}/join`, { token: tokens[name] });
    const voice = (await apiCall(server, 'GET', `/api/guilds/${guild.id}/channels`, { token: tokens.desk })).channels.find((c) => c.type === 'voice');
    const channel = { id: voice.id, name: voice.name, guild_id: guild.id, guildName: guild.name };

    // The scene fills the display, above every other window: both sharers share the whole screen.
    parts.scene = spawn(join(BUILD_DIR, 'tuvimo-capture-scene'), ['1920', '1080', String(preset.fps), 'full', 'stamps'], {
      env: { ...process.env, DISPLAY: parts.display.display },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    const stamps = new Map();
    let windowId = 0;
    let text = '';
    parts.scene.stdout.on('data', (chunk) => {
      text += chunk;
      const lines = text.split('\n');
      text = lines.pop();
      for (const line of lines) {
        const m = /^stamp (\d+) ([\d.]+)/.exec(line);
        if (m) stamps.set(Number(m[1]), Number(m[2]));
        else if (!windowId && /^\d+$/.test(line)) windowId = Number(line);
      }
    });

    parts.shell = await launchShell({
      display: parts.display.display,
      home: parts.home.home,
      env: { QTWEBENGINE_CHROMIUM_FLAGS: `--disable-gpu --disable-background-networking --disable-component-update --no-first-run ${MEDIA.join(' ')}` },
    });
    const main = await parts.shell.page();
    await main.client.Page.enable();
    await main.client.Page.addScriptToEvaluateOnNewDocument({ source: `window.__tuvimoE2E = true; window.__tuvimoCaptureE2E = 'call'; ${RECORD_CONNECTIONS}` });
    await main.client.Page.reload();
    await signInThroughScreen(main, { port: server.port, email: who.desk.email, password: who.desk.password }, '.chat-view');
    await main.waitFor(`!!window.__tuvimoCalls && typeof window.__tuvimoCaptureE2E === 'object'`, 30000);
    const joined = await main.eval(`window.__tuvimoCalls.joinVoice(${JSON.stringify(channel)})`);
    if (!joined?.ok) throw new Error(`the shell did not join the voice channel: ${JSON.stringify(joined)}`);

    const view = await signedInWithHooks(parts.viewer, server, who.view);
    await view.addInitScript(RECORD_CONNECTIONS);
    await view.reload();
    await view.locator('.chat-view').waitFor();
    await view.waitForFunction(() => !!window.__tuvimoCalls);
    const viewed = await view.evaluate((c) => window.__tuvimoCalls.joinVoice(c), channel);
    if (!viewed?.ok) throw new Error(`the viewer did not join: ${JSON.stringify(viewed)}`);

    let ref = null;
    if (reference) {
      parts.sharer = await startClient({
        headless: false,
        env: { ...process.env, DISPLAY: parts.display.display },
        viewport: { width: 600, height: 400 },
        // No fake devices here: with them the engine's display capture is a made-up picture too.
        // No fake prompt either: it answers a display request with a screen id the X11 capturer
        // does not know ("Could not start video source"); the named source is picked instead.
        // The X11 screen capturer, not the desktop portal's (there is none under Xvfb).
        args: [
          ...MEDIA.filter((arg) => !/^--(use-fake-device-for-media-stream|use-fake-ui-for-media-stream|disable-features=)/.test(arg)),
          '--disable-features=WebRtcHideLocalIpsWithMdns,WebRtcPipeWireCapturer',
          '--ozone-platform=x11',
          '--auto-select-desktop-capture-source=Entire screen',
          '--window-size=600,300',
        ],
      });
      ref = await signedInWithHooks(parts.sharer, server, who.ref);
      await ref.addInitScript(`window.__tuvimoCaptureE2E = 'call'; ${RECORD_CONNECTIONS} ${SILENT_MICROPHONE}`);
      await ref.reload();
      await ref.locator('.chat-view').waitFor();
      await ref.waitForFunction(() => !!window.__tuvimoCalls && typeof window.__tuvimoCaptureE2E === 'object');
      if (!(await ref.evaluate((c) => window.__tuvimoCalls.joinVoice(c), channel))?.ok) throw new Error('the reference sharer did not join');
    }

    const source = await until(async () => {
      if (!windowId) return null;
      const list = await main.eval(`window.__TUVIMO_INTERNALS__.invoke('list_screen_capture_sources')`);
      return list.monitors[0] ?? null;
    }, 'the screen in the source list', 30000);

    const options = { ...preset, audio: 'none', includeCursor: false };
    const sharers = {
      shell: {
        id: ids.desk,
        start: () => main.eval(`window.__tuvimoCaptureE2E.share(${JSON.stringify(source)}, ${JSON.stringify(options)}).then(() => true)`),
        stop: () => main.eval('window.__tuvimoCalls.stopShare()'),
        stats: () => main.eval(VIDEO_STATS),
        eval: (x) => main.eval(x),
      },
      browser: ref && {
        id: ids.ref,
        start: () => ref.evaluate((o) => window.__tuvimoCaptureE2E.shareDisplay(o).then(() => true), options),
        stop: () => ref.evaluate(() => window.__tuvimoCalls.stopShare()),
        stats: () => ref.evaluate(VIDEO_STATS),
        eval: (x) => ref.evaluate(x),
      },
    };

    /**
     * One leg: `who` shares for `seconds` after a settling `warmup`; answers the viewer's decoded
     * frames a second (the statistics' count and the frames read), the change-to-viewer latency of
     * each newly shown counter (p50, p95), the sender's own counts over the same window, and the
     * viewer's decoded count every `sampleSeconds` (`samples`, for the best span of a loaded run),
     * `where` its time goes, and with `ownTrack` the rate and age of the frames on the sharer's own
     * track (read in its page, which costs that page a little).
     */
    const measure = async (who_, { seconds = 10, warmup = 3, sampleSeconds = 2, ownTrack = false } = {}) => {
      const sharer = sharers[who_];
      if (!sharer) throw new Error(`no sharer ${who_}`);
      await sharer.start();
      try {
        await view.evaluate(startReading(sharer.id));
        if (ownTrack) await sharer.eval(START_READING_OWN);
        await until(async () => (await view.evaluate(VIDEO_STATS)).decoded > 0 || null, `the viewer's first decoded frame of ${who_}`, 30000);
        await new Promise((r) => setTimeout(r, warmup * 1000));
        const [v0, s0] = await Promise.all([view.evaluate(VIDEO_STATS), sharer.stats()]);
        const from = Date.now();
        const samples = [{ at: from, decoded: v0.decoded }];
        while (Date.now() - from < seconds * 1000) {
          await new Promise((r) => setTimeout(r, Math.min(sampleSeconds * 1000, from + seconds * 1000 - Date.now())));
          samples.push({ at: Date.now(), decoded: (await view.evaluate(VIDEO_STATS)).decoded });
        }
        const [v1, s1] = await Promise.all([view.evaluate(VIDEO_STATS), sharer.stats()]);
        const span = (Date.now() - from) / 1000;
        const seen = (await view.evaluate('window.__shareReader()')).filter(([, at]) => at >= from && at <= from + span * 1000);
        // The age of each counter when it was first seen.
        const ages = (frames) => {
          const shown = new Set();
          const out = [];
          for (const [counter, at] of frames) {
            if (shown.has(counter) || !stamps.has(counter)) continue;
            shown.add(counter);
            out.push(at - stamps.get(counter));
          }
          return out;
        };
        const latencies = ages(seen);
        let track = null;
        if (ownTrack) {
          const own = (await sharer.eval('window.__ownReader()')).filter(([, at]) => at >= from && at <= from + span * 1000);
          const age = ages(own);
          track = { fps: own.length / span, ageP50: quantile(age, 0.5), ageP95: quantile(age, 0.95) };
        }
        const rate = (a, b) => (b - a) / span;
        return {
          decodedFps: rate(v0.decoded, v1.decoded),
          readFps: seen.length / span,
          distinctFps: latencies.length / span,
          latencyP50: quantile(latencies, 0.5),
          latencyP95: quantile(latencies, 0.95),
          width: v1.width,
          jitterMs: v1.emitted > v0.emitted ? (1000 * (v1.jitterDelay - v0.jitterDelay)) / (v1.emitted - v0.emitted) : NaN,
          where: where(v0, v1, s0, s1, seen, stamps),
          track,
          sender: {
            sourceFps: rate(s0.source, s1.source),
            encodedFps: rate(s0.encoded, s1.encoded),
            sentFps: rate(s0.sent, s1.sent),
            kbps: (8 * rate(s0.bytesSent, s1.bytesSent)) / 1000,
            encodeMs: s1.encoded > s0.encoded ? (1000 * (s1.encodeTime - s0.encodeTime)) / (s1.encoded - s0.encoded) : NaN,
            limitation: s1.limitation,
            impl: s1.impl,
            availableKbps: s1.available / 1000,
          },
          seconds: span,
          samples,
        };
      } finally {
        await sharer.stop();
        await until(async () => !(await view.evaluate((u) => !!window.__tuvimoCalls.remoteScreenTrack(u), sharer.id)) || null, `the end of ${who_}'s share at the viewer`, 30000);
      }
    };
    return { measure, stop, shellStderr: () => parts.shell.stderr };
  } catch (error) {
    await stop();
    throw error;
  }
}

