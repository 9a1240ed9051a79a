// The world the screen atlas shows: two accounts who are friends, their direct chat with a message
// of every kind, a group with a third member, a guild with text and voice channels and a role, a
// public both read. Everything is made through the server's API and test control before the
// pages sign in, so that each screen opens on its data.
import WebSocket from 'ws';
import { upload, png, wav } from '../lib/media-fixtures.mjs';
import { apiCall, freshUser } from '../browser/sign-in-steps.mjs';

/** Seeds the world on `server`; answers the accounts, their tokens and the ids the screens open. */
export async function seedWorld(server) {
  const who = { ann: freshUser('ann'), bob: freshUser('bob'), cat: freshUser('cat') };
  const names = { ann: 'Ann Lee', bob: 'Bob Stone', cat: 'Cat Moss' };
  const ids = {};
  [ids.ann, ids.bob, ids.cat] = (await server.control.seedMessaging({ users: Object.entries(who).map(([k, u]) => ({ ...u, display_name: names[k] })) })).users;
  const tokens = {};
  for (const name of Object.keys(who)) tokens[name] = (await server.control.signIn(who[name].email)).token;
  const as = (name, method, path, body) => apiCall(server, method, path, { token: tokens[name], body });

  const request = await as('ann', 'POST', '/api/friends/request', { user_id: ids.bob });
  await as('bob', 'POST', `/api/friends/request/${request.request.id}/accept`, {});
  // A pending request for the friends page and the inbox.
  await as('cat', 'POST', '/api/friends/request', { user_id: ids.ann });

  const [dm] = (await server.control.seedMessaging({ chats: [{ user_ids: [ids.ann, ids.bob] }] })).chats;
  const group = (await as('ann', 'POST', '/api/conversations', { title: 'Weekend trip', member_ids: [ids.bob, ids.cat] })).channel_id;

  const { guild } = await as('ann', 'POST', '/api/guilds', { name: 'Atlas Club', slug: `atlas_club_${process.pid}` });
  await as('bob', 'POST', `/api/guilds/${guild.id}/join`, {});
  const channels = (await as('ann', 'GET', `/api/guilds/${guild.id}/channels`)).channels;
  // The server names its first channels in English ("general", "voice"), words the English
  // dictionary holds too: renamed as an owner would, so that a further language's run reads them
  // as names, not as leaked interface text.
  const general = channels.find((c) => c.type === 'text');
  const voice = channels.find((c) => c.type === 'voice');
  for (const [channel, name] of [[general, 'atlas-talk'], [voice, 'Atlas Lounge']]) {
    await as('ann', 'PATCH', `/api/channels/${channel.id}`, { name });
    channel.name = name;
  }
  const made = await as('ann', 'POST', '/api/channels', { guild_id: guild.id, name: 'announcements', type: 'text' });
  const announcements = made.channel ?? made;
  const { role } = await as('ann', 'POST', `/api/guilds/${guild.id}/roles`, { name: 'Moderators', permissions: '0', priority: 5 });
  await as('ann', 'POST', `/api/guilds/${guild.id}/roles/assign`, { user_id: ids.bob, role_id: role.id });

  const pub = (await as('ann', 'POST', '/api/publics', { title: 'Atlas News', slug: `atlas_news_${process.pid}` })).public;
  await as('bob', 'POST', `/api/publics/${pub.id}/subscribe`, {});
  for (const content of ['Welcome to **Atlas News**: the first post.', 'A second post with a link https://example.test/page']) {
    await as('ann', 'POST', `/api/publics/${pub.id}/messages`, { content });
  }

  // Bob's files: a picture, a document, a voice message (named as the recorder names one) and a
  // video note.
  const file = async (name, type, bytes) => (await upload(server, tokens.bob, name, type, bytes)).id;
  const picture = await file('sunset.png', 'image/png', png(480, 320, [230, 120, 60]));
  const document_ = await file('report-2026.pdf', 'application/pdf', Buffer.from('%PDF-1.4\n% atlas\n'));
  const voiceNote = await file(`audio-${ids.bob}-${Date.now()}.webm`, 'audio/wav', wav(3));
  const videoNote = await file(`video-${ids.bob}-${Date.now()}.webm`, 'video/webm', wav(1));

  const at = (minute) => new Date(Date.UTC(2026, 11, 24, 18, minute)).toISOString();
  const seeded = await server.control.seedMessaging({
    messages: [
      { channel_id: dm, user_id: ids.ann, content: 'Hi **Bob**! Did you see _the plan_ for `friday`? <@' + ids.bob + '>', created_at: at(1) },
      { channel_id: dm, user_id: ids.bob, content: 'Here is the view from the hill', file_ids: [picture], created_at: at(2) },
      { channel_id: dm, user_id: ids.bob, content: '', file_ids: [document_], created_at: at(3) },
      { channel_id: dm, user_id: ids.bob, content: '', file_ids: [voiceNote], created_at: at(4) },
      { channel_id: dm, user_id: ids.bob, content: '', file_ids: [videoNote], message_subtype: 'video_note', created_at: at(5) },
      { channel_id: dm, user_id: ids.bob, content: '🎉😀👍', created_at: at(6) },
    ],
  });
  const firstDm = seeded.first_message_id;
  await server.control.seedMessaging({
    messages: [{ channel_id: dm, user_id: ids.ann, content: 'Lovely, thanks!', reply_to_id: firstDm + 1, created_at: at(7) }],
  });
  // A forward and a poll go through the server's own paths, which build their records.
  await sendOverSocket(server, tokens.ann, { type: 'message', channel_id: dm, content: '', forward_from: { source_type: 'public', source_id: (await as('ann', 'GET', `/api/publics/${pub.id}/messages`)).messages[0].id } });
  await as('ann', 'POST', `/api/channels/${dm}/polls`, { question: 'Where shall we meet?', options: ['At the station', 'At the cafe', 'At home'] });

  await server.control.seedMessaging({
    messages: [
      { channel_id: general.id, user_id: ids.ann, content: 'Welcome to the club! Read #announcements first.', created_at: at(10) },
      { channel_id: general.id, user_id: ids.bob, content: `Thanks <@${ids.ann}>, glad to be here`, created_at: at(11) },
      { channel_id: general.id, user_id: ids.bob, content: '', file_ids: [picture], created_at: at(12) },
      { channel_id: group, user_id: ids.cat, content: 'Who brings the tent?', created_at: at(20) },
      { channel_id: group, user_id: ids.bob, content: 'I will, and the stove', created_at: at(21) },
    ],
  });
  return { who, ids, tokens, dm, group, guild, general, voice, announcements, role, pub, firstDm };
}

/** Sends one frame on a socket of the account and waits for the server's answer to it. */
async function sendOverSocket(server, token, frame) {
  const ws = new WebSocket(server.wsUrl, ['tuvimo', `auth.${token}`]);
  await new Promise((ok, fail) => (ws.once('open', ok), ws.once('error', fail)));
  const answered = new Promise((ok) => ws.on('message', (data) => /message:create|"error"/.test(String(data)) && ok()));
  ws.send(JSON.stringify(frame));
  await Promise.race([answered, new Promise((_, fail) => setTimeout(() => fail(new Error('no answer to the forward')), 10000))]);
  ws.close();
}
