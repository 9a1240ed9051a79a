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
