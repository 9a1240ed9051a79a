// A stand-in MPRIS media player on a test session bus: owns org.mpris.MediaPlayer2.<id> and
// answers the properties a desktop reads (identity, playback status, track metadata, position).
import { Reader, ownBusName } from './dbus-stand-in.mjs';

/**
 * Starts a player that plays `track` ({title, artist, lengthSeconds, positionSeconds, and
 * `status`, "Playing" unless given}, read at every call, so a test may change it). As a real
 * player's, the position runs on from `positionSeconds` (a new value is a seek). `calls` lists
 * "Member interface" of every call received; `busNames()` the names the bus knows now.
 */
export async function startMprisPlayer(socketPath, { id = 'fakeplayer', identity = 'Fake Player', track }) {
  const calls = [];
  let seekedTo = track.positionSeconds;
  let seekedAt = Date.now();
  const playedSeconds = () => {
    if (track.positionSeconds !== seekedTo) [seekedTo, seekedAt] = [track.positionSeconds, Date.now()];
    return Math.min(track.lengthSeconds, seekedTo + (Date.now() - seekedAt) / 1000);
  };
  const player = await ownBusName(socketPath, `org.mpris.MediaPlayer2.${id}`, (m, reply) => {
    const r = new Reader(m.body);
    const member = m.fields.member;
    const iface = member === 'GetAll' || member === 'Get' ? r.string() : '';
    calls.push(`${member} ${iface}`);
    const position = (v) => v.i64(Math.round(playedSeconds() * 1e6));
    const metadata = (w) => w.dict([
      ['mpris:trackid', 's', (v) => v.string('/stand-in/track/1')],
      ['mpris:length', 'x', (v) => v.i64(Math.round(track.lengthSeconds * 1e6))],
      ['xesam:title', 's', (v) => v.string(track.title)],
      ['xesam:artist', 'as', (v) => v.array(4, () => v.string(track.artist))],
    ]);
    if (member === 'GetAll' && iface === 'org.mpris.MediaPlayer2') {
      reply('a{sv}', (w) => w.dict([
        ['Identity', 's', (v) => v.string(identity)],
        ['DesktopEntry', 's', (v) => v.string(id)],
      ]));
    } else if (member === 'GetAll' && iface === 'org.mpris.MediaPlayer2.Player') {
      reply('a{sv}', (w) => w.dict([
        ['PlaybackStatus', 's', (v) => v.string(track.status ?? 'Playing')],
        ['Metadata', 'a{sv}', metadata],
        ['Position', 'x', position],
      ]));
    } else if (member === 'Get' && r.string() === 'Position') {
      reply('v', (w) => w.variant('x', position));
    }
  });
  if (!player.owned) throw new Error(`the name of player ${id} is taken`);
  const busNames = async () => {
    const answer = await player.call({ destination: 'org.freedesktop.DBus', path: '/org/freedesktop/DBus', interface: 'org.freedesktop.DBus', member: 'ListNames' });
    const r = new Reader(answer.body);
    return r.array(() => r.string(), 4);
  };
  return { calls, busNames, close: () => player.close() };
}
