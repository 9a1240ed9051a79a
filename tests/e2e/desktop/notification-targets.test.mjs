// Notifications that reach their target, signed in to the real shell on a stand-in notification
// server, with the window hidden: a message in a channel of a guild outside the loaded list is read
// for its guild first (so a muted guild stays silent after a reload, and an unmuted one's notice
// names its channel), and a followed public's new post raises a notice with the public's name
// whose click opens that public.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { launchShell, makeHome, signInThroughScreen, startDisplay, until } from '../lib/desktop.mjs';
import { startNotificationServer } from '../lib/notification-server.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, freshUser } from '../browser/sign-in-steps.mjs';

let display;
let notifications;
let home;
let shell;
let page;
let server;
let poster;

const invoke = (cmd, args = {}) => page.eval(`window.__TUVIMO_INTERNALS__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})`);
const send = (channelId, content) => poster.send(JSON.stringify({ type: 'message', channel_id: channelId, content }));
const bodies = () => notifications.notifies().map((n) => n.body);

let muted;
let open;
let publicId;
let posterToken;

before(async () => {
  [display, notifications, server] = await Promise.all([startDisplay({ wm: true }), startNotificationServer(), startReferenceServer({ quiet: true })]);
  const desk = freshUser('desk');
  const author = freshUser('author');
  const [deskId] = (await server.control.seedMessaging({ users: [desk, author] })).users;
  const [deskToken, authorToken] = await Promise.all([desk, author].map(async (u) => (await server.control.signIn(u.email)).token));
  posterToken = authorToken;
  const guild = async (name) => {
    const { guild: g } = await apiCall(server, 'POST', '/api/guilds', { token: authorToken, body: { name, slug: `${name.toLowerCase().replace(/\W/g, '_')}_${process.pid}` } });
    await apiCall(server, 'POST', `/api/guilds/${g.id}/join`, { token: deskToken, body: {} });
    const { channels } = await apiCall(server, 'GET', `/api/guilds/${g.id}/channels`, { token: authorToken });
    return { guild: g, channel: channels.find((c) => c.type === 'text') };
  };
  [muted, open] = [await guild('Quiet club'), await guild('Open club')];
  ({ public: { id: publicId } } = await apiCall(server, 'POST', '/api/publics', { token: authorToken, body: { title: 'Desk news', slug: `desk_news_${process.pid}` } }));
  await apiCall(server, 'POST', `/api/publics/${publicId}/subscribe`, { token: deskToken, body: {} });

  home = makeHome();
  shell = await launchShell({ display: display.display, home: home.home, env: { XDG_RUNTIME_DIR: notifications.runtimeDir } });
  page = await shell.page();
  await page.client.Page.enable();
  await page.client.Page.addScriptToEvaluateOnNewDocument({ source: 'window.__tuvimoE2E = true;' });
  await page.client.Page.reload();
  await page.waitFor('!!window.__tuvimoE2E && document.readyState === "complete"', 30000);
  await signInThroughScreen(page, { port: server.port, email: desk.email, password: desk.password }, '.chat-view');
  // The quiet guild muted in the settings, then a reload: nothing of it is loaded on the new page.
  await page.eval(`(() => {
    const settings = JSON.parse(localStorage.getItem('tuvimo_settings') || '{}');
    settings.guildNotificationOverrides = { ${JSON.stringify(String(muted.guild.id))}: { level: 'none', sound: true } };
    localStorage.setItem('tuvimo_settings', JSON.stringify(settings));
    return true;
  })()`);
  const deskSockets = async () => (await server.control.sockets()).filter((s) => s.user_id === deskId).map((s) => s.id);
  const beforeReload = new Set(await deskSockets());
  await page.client.Page.reload();
  await page.waitFor('!!window.__tuvimoChat && !!document.querySelector(".chat-view")', 30000);
  // The messages go out once the reloaded page's own socket is in: one sent before would reach no page.
  await until(async () => (await deskSockets()).some((id) => !beforeReload.has(id)), "the reloaded page's socket", 30000);
  poster = new WebSocket(server.wsUrl, ['tuvimo', `auth.${authorToken}`]);
  await new Promise((ok, fail) => (poster.once('open', ok), poster.once('error', fail)));
  // Away from the window: nothing is on screen for the shell's user.
  await invoke('plugin:window|hide', { label: 'main' });
  await until(async () => (await invoke('plugin:window|is_visible', { label: 'main' })) === false, 'main hidden');
});

after(async () => {
  poster?.close();
  await shell?.stop();
  await server?.stop();
  notifications?.stop();
  home?.remove();
  display?.stop();
});

test('a muted guild outside the loaded list stays silent; an unmuted one names its channel', async () => {
  for (const round of [1, 2]) {
    send(muted.channel.id, `muted ${round}`);
    send(open.channel.id, `open ${round}`);
    await until(() => bodies().some((b) => b.endsWith(`open ${round}`)), `the notice of "open ${round}" (have ${JSON.stringify(bodies())})`);
  }
  const notices = notifications.notifies();
  assert.deepEqual(notices.filter((n) => /muted/.test(n.body)), [], 'nothing of the muted guild');
  assert.deepEqual(
    notices.map((n) => n.summary),
    [1, 2].map(() => `Новое сообщение в #${open.channel.name}`),
  );
});

test('a post of a followed public raises a notice with its name; its click opens the public', async () => {
  await apiCall(server, 'POST', `/api/publics/${publicId}/messages`, { token: posterToken, body: { content: 'Release day' } });
  const notice = await until(() => notifications.notifies().find((n) => n.body === 'Release day'), 'the public post\'s notice');
  assert.equal(notice.summary, 'Новое сообщение в #Desk news');
  notifications.actionInvoked(notice.id, 'default');
  await until(async () => (await invoke('plugin:window|is_visible', { label: 'main' })) === true, 'main shown by the click');
  await page.waitFor(`document.querySelector('.public-view')?.dataset.publicId === ${JSON.stringify(String(publicId))}`, 20000);
});
