// Activity detection in the real shell, asked from its page: a process named like a game, the
// running applications by their X windows (title, or the executable's name and the window's
// icon), and the track an MPRIS player on a private session bus is playing, with its cover from a
// loopback music-search stub, while a player that never answers holds nothing up; a voice message
// played in the shell's own window is never taken for music.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BUILD_DIR, launchShell, makeHome, startDisplay, until } from '../lib/desktop.mjs';
import { ownBusName, startSessionBus } from '../lib/dbus-stand-in.mjs';
import { wav } from '../lib/media-fixtures.mjs';
import { startMprisPlayer } from '../lib/mpris-player.mjs';

const WINDOW_PROGRAM = join(BUILD_DIR, 'tuvimo-test-window');
const COVER = 'https://covers.example/a/512x512bb.jpg';

/** Starts a shell on the display; `invoke` answers {value, ms} or throws the command's error. */
async function startShell(display, env) {
  const home = makeHome();
  const shell = await launchShell({ display: display.display, home: home.home, env });
  const page = await shell.page();
  await page.waitFor('document.readyState === "complete" && !!window.__TUVIMO_INTERNALS__');
  const invoke = async (cmd, args = {}) => {
    const started = Date.now();
    const value = await page.eval(`window.__TUVIMO_INTERNALS__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})`);
    return { value, ms: Date.now() - started };
  };
  return {
    shell,
    page,
    invoke,
    async stop() {
      await shell.stop();
      home.remove();
    },
  };
}

/** Runs the test window program (or a copy of it named `name`); answers once its window exists. */
async function openWindow(display, children, { title, name, icon = false }) {
  let program = WINDOW_PROGRAM;
  if (name) {
    const dir = mkdtempSync(join(tmpdir(), 'tuvimo-app-'));
    program = join(dir, name);
    copyFileSync(WINDOW_PROGRAM, program);
    children.cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
  }
  const child = spawn(program, ['64', '48', title, ...(icon ? ['icon'] : [])], {
    env: { ...process.env, DISPLAY: display.display },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  children.processes.push(child);
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  await until(() => out.includes('\n'), `the window of ${name ?? title}`);
  return child;
}

/** The colours of a PNG data URL at the given points, read in the page. */
const iconPixels = (page, url, points) =>
  page.eval(`(async () => {
    const image = new Image();
    image.src = ${JSON.stringify(url)};
    await image.decode();
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const at = (x, y) => [...context.getImageData(x, y, 1, 1).data];
    return { width: image.width, height: image.height, pixels: ${JSON.stringify(points)}.map(([x, y]) => at(x, y)) };
  })()`);

/** Both test windows listed: the titled one by its title, the untitled one by its program's name with its icon. */
async function checkRunningApps(run) {
  const apps = await until(async () => {
    const { value } = await run.invoke('get_running_apps_command');
    const mine = value.filter((a) => a.exe_name === 'tuvimo-test-window' || a.exe_name === 'my_cool-game');
    return mine.length === 2 ? mine : null;
  }, 'both test windows among the running applications');
  const titled = apps.find((a) => a.exe_name === 'tuvimo-test-window');
  const untitled = apps.find((a) => a.exe_name === 'my_cool-game');
  assert.equal(titled.display_name, 'Activity Window');
  assert.equal(untitled.display_name, 'My Cool Game');
  assert.match(untitled.icon, /^data:image\/png;base64,/);
  const read = await iconPixels(run.page, untitled.icon, [[3, 2], [12, 6], [3, 9], [12, 14]]);
  assert.deepEqual(read, {
    width: 16,
    height: 16,
    pixels: [[255, 0, 0, 255], [255, 0, 0, 255], [0, 0, 255, 255], [0, 0, 255, 255]],
  });
}

/** Seconds since the epoch at which a process started: /proc's start tick over the boot time. */
function processStart(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const ticks = Number(fields[19]);
  const boot = Number(/^btime (\d+)$/m.exec(readFileSync('/proc/stat', 'utf8'))[1]);
  return boot + ticks / 100;
}

/**
 * A music-search stub answering the cover of any song, `delayMs` late; each search's term goes to
 * `searches`.
 */
async function startStub(searches, delayMs = 0) {
  const server = http.createServer((request, response) => {
    searches.push(new URL(request.url, 'http://stub').searchParams.get('term') ?? '');
    const timer = setTimeout(() => {
      response.writeHead(200, { 'content-type': 'application/json' });
      response.end(JSON.stringify({ resultCount: 1, results: [{ artworkUrl100: COVER.replace('512x512bb', '100x100bb') }] }));
    }, delayMs);
    response.on('close', () => clearTimeout(timer));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, base: `http://127.0.0.1:${server.address().port}` };
}

describe('activity on a display with a window manager and a session bus', () => {
  let display;
  let bus;
  let run;
  let stub;
  const searches = [];
  const children = { processes: [], cleanups: [] };
  const players = [];
  const track = { title: 'Song', artist: 'Band', lengthSeconds: 200, positionSeconds: 10 };
  let player;
  let playerStarted;


  before(async () => {
    [display, bus, stub] = await Promise.all([startDisplay({ wm: true }), startSessionBus(), startStub(searches)]);
    // Playing, 10 s into a 200 s track.
    player = await startMprisPlayer(bus.socketPath, { track });
    playerStarted = Date.now();
    players.push(player);
    // A player that takes every call and never answers.
    const hung = await ownBusName(bus.socketPath, 'org.mpris.MediaPlayer2.hung', () => {});
    players.push(hung);
    run = await startShell(display, { XDG_RUNTIME_DIR: bus.runtimeDir, TUVIMO_TEST_ARTWORK_BASE: stub.base });
  });

  after(async () => {
    await run?.stop();
    for (const child of children.processes) child.kill('SIGKILL');
    for (const cleanup of children.cleanups) cleanup();
    for (const player of players) player.close();
    stub?.server.close();
    bus?.stop();
    display?.stop();
  });

  test('a copy of sleep named dota2 is "Dota 2", started when the process started', { timeout: 60000 }, async () => {
    const dir = mkdtempSync(join(tmpdir(), 'tuvimo-game-'));
    children.cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
    copyFileSync('/bin/sleep', join(dir, 'dota2'));
    const game = spawn(join(dir, 'dota2'), ['600'], { stdio: 'ignore' });
    children.processes.push(game);
    await until(() => game.pid && readFileSync(`/proc/${game.pid}/stat`, 'utf8').includes('(dota2)'), 'the game process');
    const started = Math.floor(processStart(game.pid));
    const found = await until(async () => {
      const { value } = await run.invoke('get_current_game_command');
      const games = value.filter((a) => a.activity_type === 'playing' && a.activity_name === 'Dota 2');
      return games.length ? games : null;
    }, 'Dota 2 among the activities');
    assert.deepEqual(found, [{ activity_type: 'playing', activity_name: 'Dota 2', started_at: started }]);
    game.kill('SIGKILL');
  });

  test('two Wine games on one preloader show each its own window icon, one mapped after it was found', { timeout: 90000 }, async () => {
    // One executable path for both, as every Wine or Proton game has; argv[0] names the game.
    const dir = mkdtempSync(join(tmpdir(), 'tuvimo-wine-'));
    children.cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
    const preloader = join(dir, 'wine64-preloader');
    copyFileSync(WINDOW_PROGRAM, preloader);
    const start = (exe, colour, stdin) => {
      const child = spawn(preloader, ['64', '48', '', `icon=${colour}`, ...(stdin ? ['on-input'] : [])], {
        argv0: `C:\\Games\\${exe}`,
        env: { ...process.env, DISPLAY: display.display },
        stdio: [stdin ? 'pipe' : 'ignore', 'pipe', 'inherit'],
      });
      children.processes.push(child);
      let out = '';
      child.stdout.on('data', (d) => { out += d; });
      return { child, mapped: () => out.includes('\n') };
    };
    const games = async (want) =>
      until(async () => {
        const { value } = await run.invoke('get_current_game_command');
        const found = Object.fromEntries(value.filter((a) => a.activity_type === 'playing').map((a) => [a.activity_name, a]));
        return want(found) ? found : null;
      }, 'the two games as wanted');
    const topColour = async (url) => (await iconPixels(run.page, url, [[3, 2]])).pixels[0];

    const dota = start('dota2.exe', '00FF00', false);
    await until(dota.mapped, 'the first game window');
    // The second game is found before its window maps: no icon yet.
    const cs = start('cs2.exe', 'FFFF00', true);
    const early = await games((f) => f['Dota 2']?.icon && f['Counter-Strike 2']);
    assert.equal(early['Counter-Strike 2'].icon, undefined);
    assert.deepEqual(Object.keys(early['Dota 2']), ['activity_type', 'activity_name', 'started_at', 'icon'], 'the reply keeps its key order');
    cs.child.stdin.write('\n');
    await until(cs.mapped, 'the second game window');
    const late = await games((f) => f['Dota 2']?.icon && f['Counter-Strike 2']?.icon);
    assert.deepEqual(await topColour(late['Dota 2'].icon), [0, 255, 0, 255]);
    assert.deepEqual(await topColour(late['Counter-Strike 2'].icon), [255, 255, 0, 255]);
    const { value: health } = await run.invoke('get_smtc_health_command');
    assert.deepEqual(Object.keys(health), ['disabled', 'disabled_until_ms', 'consecutive_failures', 'last_error']);
    dota.child.kill('SIGKILL');
    cs.child.kill('SIGKILL');
  });

  test('a titled window and an untitled one with an icon list as the title and "My Cool Game"', { timeout: 60000 }, async () => {
    await openWindow(display, children, { title: 'Activity Window' });
    await openWindow(display, children, { title: '', name: 'my_cool-game', icon: true });
    await checkRunningApps(run);
  });

  test('the playing track is one listening entry with the searched cover; a player that never answers holds no command up', { timeout: 90000 }, async () => {
    const slowest = { ms: 0 };
    const listening = await until(async () => {
      const { value, ms } = await run.invoke('get_current_game_command');
      slowest.ms = Math.max(slowest.ms, ms);
      const entries = value.filter((a) => a.activity_type === 'listening');
      return entries.some((e) => e.track_title === 'Song') ? entries : null;
    }, 'the listening entry', 40000);
    assert.equal(listening.length, 1);
    const [entry] = listening;
    assert.equal(entry.activity_name, 'Fake Player');
    assert.equal(entry.track_title, 'Song');
    assert.equal(entry.artist, 'Band');
    assert.equal(entry.cover, COVER);
    assert.equal(entry.playback_status, 'playing');
    assert.equal(entry.duration_sec, 200);
    // The player's clock runs from 10 s: the entry reads it at some point since then.
    const played = (Date.now() - playerStarted) / 1000;
    assert.ok(entry.position_sec >= 10 && entry.position_sec <= 11 + played, `position ${entry.position_sec} after ${played} s`);
    assert.deepEqual(searches, ['Band Song']);
    assert.ok(slowest.ms < 3000, `the slowest command took ${slowest.ms} ms`);
  });
});

describe('activity with a music search slower than its limit', () => {
  let display;
  let bus;
  let run;
  let player;
  let server;
  const searches = [];

  before(async () => {
    // Answers each search 1.5 s late: past the shell's limit for a cover.
    ({ server } = await startStub(searches, 1500));
    [display, bus] = await Promise.all([startDisplay(), startSessionBus()]);
    player = await startMprisPlayer(bus.socketPath, { track: { title: 'Song', artist: 'Band', lengthSeconds: 200, positionSeconds: 10 } });
    run = await startShell(display, {
      XDG_RUNTIME_DIR: bus.runtimeDir,
      TUVIMO_TEST_ARTWORK_BASE: `http://127.0.0.1:${server.address().port}`,
    });
  });

  after(async () => {
    await run?.stop();
    player?.close();
    server?.closeAllConnections();
    server?.close();
    bus?.stop();
    display?.stop();
  });

  test('the track is listed without a cover, and the miss is not searched again', { timeout: 90000 }, async () => {
    const reads = () => player.calls.filter((c) => c === 'GetAll org.mpris.MediaPlayer2.Player').length;
    const listening = async () => {
      const { value } = await run.invoke('get_current_game_command');
      return value.filter((a) => a.activity_type === 'listening');
    };
    const [entry] = await until(async () => {
      const entries = await listening();
      return entries.some((e) => e.track_title === 'Song') ? entries : null;
    }, 'the listening entry', 40000);
    assert.equal(entry.cover ?? null, null);
    // Two more reads of the player, each of which would search again without the remembered miss.
    const seen = reads();
    await until(async () => (await listening(), reads() >= seen + 2), 'two more reads of the player', 40000);
    assert.deepEqual(searches, ['Band Song']);
    const [later] = await listening();
    assert.equal(later.track_title, 'Song');
    assert.equal(later.cover ?? null, null);
  });
});

describe("activity while the shell's own window plays a voice message", () => {
  let display;
  let bus;
  let run;
  let paused;

  before(async () => {
    [display, bus] = await Promise.all([startDisplay(), startSessionBus()]);
    // A player elsewhere, paused: it ranks below anything playing, so had the shell's own player
    // been counted it would win.
    paused = await startMprisPlayer(bus.socketPath, { id: 'pausedplayer', identity: 'Paused Player', track: { title: 'Song', artist: 'Band', lengthSeconds: 200, positionSeconds: 10, status: 'Paused' } });
    run = await startShell(display, { XDG_RUNTIME_DIR: bus.runtimeDir });
  });

  after(async () => {
    await run?.stop();
    paused?.close();
    bus?.stop();
    display?.stop();
  });

  test('the voice message is not listening: the paused player elsewhere is listed instead', { timeout: 90000 }, async () => {
    // As the client's audio player does: a tone in an audio element, named in the media session
    // (ten seconds, looped: the engine gives a media session only to media of five seconds or more).
    await run.page.eval(`(async () => {
      const bytes = Uint8Array.from(atob('${wav(10).toString('base64')}'), (c) => c.charCodeAt(0));
      window.__voice = new Audio(URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' })));
      window.__voice.loop = true;
      navigator.mediaSession.metadata = new MediaMetadata({ title: 'boris', artist: 'Tuvimo' });
      await window.__voice.play();
      return true;
    })()`);
    const own = await until(async () => (await paused.busNames()).find((n) => n.startsWith('org.mpris.MediaPlayer2.') && n !== 'org.mpris.MediaPlayer2.pausedplayer'), "the shell's own player on the bus", 30000);
    const seen = [];
    const listening = await until(async () => {
      const { value } = await run.invoke('get_current_game_command');
      const entries = value.filter((a) => a.activity_type === 'listening');
      seen.push(...entries.map((e) => e.track_title));
      return entries.some((e) => e.track_title === 'Song') ? entries : null;
    }, 'the paused player listed', 40000);
    assert.deepEqual(listening.map((e) => [e.activity_name, e.track_title, e.playback_status]), [['Paused Player', 'Song', 'paused']], `beside ${own}`);
    assert.ok(!seen.includes('boris'), `the voice message was listed: ${seen.join(', ')}`);
    assert.equal(await run.page.eval('!window.__voice.paused'), true, 'the voice message still plays');
  });
});

describe('activity on a bare display', () => {
  let display;
  let run;
  let runtimeDir;
  const children = { processes: [], cleanups: [] };

  before(async () => {
    display = await startDisplay();
    // A runtime folder with no bus in it, and an address where no bus listens (with no address
    // at all the bus library would start one for the X display).
    runtimeDir = mkdtempSync(join(tmpdir(), 'tuvimo-nobus-'));
    run = await startShell(display, { XDG_RUNTIME_DIR: runtimeDir, DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(runtimeDir, 'bus')}` });
  });

  after(async () => {
    await run?.stop();
    for (const child of children.processes) child.kill('SIGKILL');
    for (const cleanup of children.cleanups) cleanup();
    rmSync(runtimeDir, { recursive: true, force: true });
    display?.stop();
  });

  test('without a window manager the windows list the same way', { timeout: 60000 }, async () => {
    await openWindow(display, children, { title: 'Activity Window' });
    await openWindow(display, children, { title: '', name: 'my_cool-game', icon: true });
    await checkRunningApps(run);
  });

  test('with no session bus one poll answers at once and the health holds the failure', { timeout: 60000 }, async (t) => {
    const { value, ms } = await run.invoke('get_current_game_command');
    t.diagnostic(`the first poll took ${ms} ms`);
    assert.deepEqual(value.filter((a) => a.activity_type === 'listening'), []);
    assert.ok(ms < 3000, `the command took ${ms} ms`);
    const { value: health } = await run.invoke('get_smtc_health_command');
    assert.equal(health.consecutive_failures, 1);
    assert.equal(typeof health.last_error, 'string');
    assert.notEqual(health.last_error, '');
    assert.equal(health.disabled, false);
  });
});
