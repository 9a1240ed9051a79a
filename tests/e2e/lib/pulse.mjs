// A private PulseAudio daemon for tests and benchmarks: its own runtime folder, the native protocol
// on a socket there and one null sink. The user's sound server is never touched.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { until } from './desktop.mjs';

/** Starts the daemon; `env` reaches it (PULSE_SERVER set, PULSE_PROP cleared). */
export async function startPulse(sink) {
  const folder = mkdtempSync(join(tmpdir(), 'tuvimo-pulse-'));
  const socket = join(folder, 'native');
  const env = { ...process.env, PULSE_SERVER: `unix:${socket}` };
  delete env.PULSE_PROP;
  const daemon = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=false', '-F', '/dev/null',
    `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    `--load=module-null-sink sink_name=${sink} rate=44100`], {
    env: { ...env, HOME: folder, XDG_RUNTIME_DIR: folder, XDG_CONFIG_HOME: folder, DBUS_SESSION_BUS_ADDRESS: '', DISPLAY: '' },
    stdio: 'ignore',
  });
  await until(() => spawnSync('pactl', ['info'], { env }).status === 0, 'the sound server', 15000);
  return {
    env,
    folder,
    pactl: (...args) => spawnSync('pactl', args, { env, encoding: 'utf8' }).stdout ?? '',
    /** A 16-bit stereo 44.1 kHz file made by sox from `effects` (e.g. synth 60 sine 440 vol 0.25). */
    sound(name, ...effects) {
      const file = join(folder, `${name}.wav`);
      spawnSync('sox', ['-n', '-r', '44100', '-c', '2', '-b', '16', file, ...effects.map(String)]);
      return file;
    },
    stop() {
      daemon.kill('SIGTERM');
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

const RATE = 44100;

/** Records a sink's monitor as mono 16-bit samples, each chunk stamped with its arrival. */
export function recordMonitor(pulse, sink) {
  const chunks = [];
  const child = spawn('parec', ['-d', `${sink}.monitor`, '--format=s16le', `--rate=${RATE}`, '--channels=1', '--raw', '--latency-msec=20'], { env: pulse.env });
  child.stdout.on('data', (data) => chunks.push({ at: Date.now(), data }));
  let exited = null;
  let errors = '';
  child.stderr.on('data', (d) => (errors += d));
  child.on('exit', (code) => (exited = code));
  return {
    /** Goertzel power of `hz` in Hann-windowed 50-ms windows between two times (ms since the epoch). */
    windows(hz, from, to) {
      const picked = chunks.filter((c) => c.at >= from - 1000 && c.at <= to + 1000);
      if (picked.length === 0) return [];
      const data = Buffer.concat(picked.map((c) => c.data));
      const n = Math.floor(data.length / 2);
      // Stamped by arrival: the last sample arrived with the last chunk.
      const startAt = picked.at(-1).at - (n / RATE) * 1000;
      const size = Math.round(RATE * 0.05);
      const k = (2 * Math.PI * hz) / RATE;
      const out = [];
      for (let i = 0; i + size <= n; i += size) {
        const at = startAt + ((i + size) / RATE) * 1000;
        if (at < from || at > to) continue;
        let s1 = 0;
        let s2 = 0;
        for (let j = 0; j < size; j++) {
          const hann = 0.5 - 0.5 * Math.cos((2 * Math.PI * j) / (size - 1));
          const s0 = (hann * data.readInt16LE((i + j) * 2)) / 32768 + 2 * Math.cos(k) * s1 - s2;
          s2 = s1;
          s1 = s0;
        }
        out.push({ at, power: (s1 * s1 + s2 * s2 - 2 * Math.cos(k) * s1 * s2) / (size * size) });
      }
      return out;
    },
    stop: () => child.kill('SIGTERM'),
    state: () => ({ exited, errors, chunks: chunks.length, bytes: chunks.reduce((n, c) => n + c.data.length, 0), first: chunks[0]?.at, last: chunks.at(-1)?.at }),
  };
}
