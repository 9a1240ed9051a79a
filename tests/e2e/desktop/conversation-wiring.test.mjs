// The chat view in the real shell, signed in through its sign-in screen and a chat opened from the
// side list, as a user meets it: an odd record drawn without blanking the chat, a reply quote that
// reads a mention as a name, the scroll-to-latest button, a too long text and a send the server
// refuses kept in the composer with the reason, an error line staying with its chat, a picked
// sticker sent, a copy nothing confirms turning "Не удалось отправить" after 30 s by itself, and a
// guild channel that hides the command a bot answers, names roles, rings a mention of the viewer
// and opens an author's profile.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, makeHome, launchShell, signInThroughScreen } from '../lib/desktop.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';

let display;
let home;
let server;
let shell;
let page;
let ids;
let dm;
let other;
let general;
let role;
let stickerPack;
const ann = { email: 'wire-ann@example.test', username: 'wire_ann', password: 'correct horse 1' };
const bob = { email: 'wire-bob@example.test', username: 'wire_bob', password: 'correct horse 1' };
const cat = { email: 'wire-cat@example.test', username: 'wire_cat', password: 'correct horse 1' };

const js = (value) => JSON.stringify(value);

async function api(method, path, { token, body } = {}) {
  const res = await fetch(`${server.baseUrl}${path}`, {
    method,
    headers: { ...(body === undefined ? {} : { 'Content-Type': 'application/json' }), ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

/** The message element in the open list whose text holds `text`, as an expression. */
const bubble = (text) => `[...document.querySelectorAll('.message-list [data-message-id]')].find((el) => el.querySelector('.chat-message__text')?.textContent.includes(${js(text)}))`;
const click = (selector) => page.eval(`(document.querySelector(${js(selector)}).click(), true)`);
const openRow = async (channelId) => {
  await page.waitFor(`!!document.querySelector('.chat-side__item[data-channel-id="${channelId}"]')`, 30000);
  await click(`.chat-side__item[data-channel-id="${channelId}"]`);
  await page.waitFor(`window.__tuvimoChat.state().channelId === ${channelId} && !window.__tuvimoChat.state().loading`, 30000);
};
const composerText = () => page.eval(`(document.querySelector('.chat-composer__input')?.textContent ?? '').replace(/\\u00a0/g, ' ')`);
const errorText = () => page.eval(`document.querySelector('.chat-open__error')?.textContent ?? ''`);

async function typeAndSend(text) {
  await page.waitFor(`document.querySelector('.chat-composer__input')?.getAttribute('contenteditable') === 'true'`, 30000);
  await page.eval(`(document.querySelector('.chat-composer__input').focus(), true)`);
  await page.client.Input.insertText({ text });
  await page.waitFor(`(document.querySelector('.chat-composer__input')?.textContent ?? '').includes(${js(text.slice(0, 20))})`);
  // As a user would: the send button takes a press once it is enabled.
  await page.waitFor(`document.querySelector('.chat-composer__send')?.disabled === false`, 20000).catch(async (error) => {
    throw new Error(`${error.message}; the composer: ${await composerState()}`);
  });
  await page.client.Input.dispatchKeyEvent({ type: 'keyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, text: '\r' });
  await page.client.Input.dispatchKeyEvent({ type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 });
  // The send took: the text left the composer, or the chat holds its copy, or the error line says why not.
  const took = `(() => {
    const typed = (document.querySelector('.chat-composer__input')?.textContent ?? '').includes(${js(text.slice(0, 20))});
    const copy = (window.__tuvimoChat.state().messages ?? []).some((m) => String(m.content ?? '').startsWith(${js(text.slice(0, 20))}));
    return !typed || copy || !!document.querySelector('.chat-open__error')?.textContent;
  })()`;
  await page.waitFor(took, 20000).catch(async (error) => {
    throw new Error(`Enter sent nothing (${error.message}); the composer: ${await composerState()}`);
  });
}

/** What decides whether Enter sends, for a failure's message. */
function composerState() {
  return page
    .eval(`JSON.stringify({
      focus: document.activeElement?.className ?? null,
      send: document.querySelector('.chat-composer__send') ? { disabled: document.querySelector('.chat-composer__send').disabled, label: document.querySelector('.chat-composer__send').getAttribute('aria-label') } : null,
      input: document.querySelector('.chat-composer__input')?.textContent?.length ?? null,
      uploading: window.__tuvimoChat.state().uploading ?? null,
      dialogs: [...document.querySelectorAll('[role=dialog], [role=menu], [role=listbox]')].map((el) => el.className),
    })`)
    .catch((e) => `unreadable: ${e.message}`);
}

async function emptyComposer() {
  await page.eval(`(document.querySelector('.chat-composer__input').focus(), true)`);
  await page.client.Input.dispatchKeyEvent({ type: 'rawKeyDown', key: 'a', code: 'KeyA', windowsVirtualKeyCode: 65, modifiers: 2, commands: ['selectAll'] });
  await page.client.Input.dispatchKeyEvent({ type: 'keyUp', key: 'a', code: 'KeyA', windowsVirtualKeyCode: 65, modifiers: 2 });
  await page.client.Input.dispatchKeyEvent({ type: 'rawKeyDown', key: 'Delete', code: 'Delete', windowsVirtualKeyCode: 46 });
  await page.client.Input.dispatchKeyEvent({ type: 'keyUp', key: 'Delete', code: 'Delete', windowsVirtualKeyCode: 46 });
  await page.waitFor(`(document.querySelector('.chat-composer__input')?.textContent ?? '') === ''`);
}

before(async () => {
  [display, server] = await Promise.all([startDisplay(), startReferenceServer({ quiet: true })]);
  home = makeHome();
  ({ users: ids } = await server.control.seedMessaging({ users: [ann, bob, cat] }));
  const { chats } = await server.control.seedMessaging({ chats: [{ user_ids: [ids[0], ids[1]] }, { user_ids: [ids[0], ids[2]] }] });
  [dm, other] = chats;
  await server.control.seedMessaging({ generate: [{ channel_id: dm, count: 60, user_ids: [ids[0], ids[1]], start_at: new Date(Date.now() - 3_600_000).toISOString(), content_prefix: 'line ' }] });
  const quoted = await server.control.seedMessaging({ messages: [{ channel_id: dm, user_id: ids[0], content: `<@${ids[1]}> согласен?` }] });
  await server.control.seedMessaging({ messages: [{ channel_id: dm, user_id: ids[1], content: 'да', reply_to_id: quoted.last_message_id }] });
  await server.control.seedMessaging({ messages: [{ channel_id: other, user_id: ids[2], content: 'привет от cat' }] });
  const annToken = (await server.control.signIn(ann.email)).token;
  stickerPack = (await api('POST', '/api/expression-packs', { token: annToken, body: { title: 'Wire stickers', kind: 'sticker' } })).pack;
  await api('POST', `/__test/expression-packs/${stickerPack.id}/items`, { body: { count: 2, name: 'sticker' } });

  // A guild with a role and a bot command; Ann and Bob are members, Bob wrote three messages.
  const owner = await server.control.createUser({ email: 'wire-own@example.test', password: 'correct horse 1', username: 'wire_own' });
  const token = (await server.control.signIn('wire-own@example.test')).token;
  const { guild } = await api('POST', '/api/guilds', { token, body: { name: 'Wiring' } });
  const { code } = await api('POST', `/api/guilds/${guild.id}/invites`, { token, body: {} });
  for (const who of [ann, bob]) await api('POST', '/api/invites/join', { token: (await server.control.signIn(who.email)).token, body: { code } });
  role = (await api('POST', `/api/guilds/${guild.id}/roles`, { token, body: { name: 'Mods' } })).role;
  const bot = await api('POST', '/api/bots', { token, body: { username: 'wirebot', display_name: 'Wire' } });
  await api('POST', `/api/guilds/${guild.id}/bots`, { token, body: { bot_id: bot.bot.id } });
  await api('PUT', '/api/bot/commands', { token: bot.token, body: { guild_id: guild.id, commands: [{ name: 'echo', description: 'Says it back' }] } });
  general = (await api('GET', `/api/guilds/${guild.id}/channels`, { token })).channels.find((c) => c.name === 'general');
  await server.control.seedMessaging({
    messages: [
      { channel_id: general.id, user_id: ids[1], content: '/echo спрятано' },
      { channel_id: general.id, user_id: ids[1], content: `зовём <@&${role.id}>` },
      { channel_id: general.id, user_id: ids[1], content: `<@${ids[0]}> посмотри` },
    ],
  });
  assert.ok(owner.id);

  shell = await launchShell({ display: display.display, home: home.home, env: { TUVIMO_TEST_HOOKS: '1' } });
  page = await shell.page(undefined, 60000);
  await page.client.Page.enable();
  await page.client.Page.addScriptToEvaluateOnNewDocument({ source: 'window.__tuvimoE2E = true;' });
  await page.eval('(location.reload(), true)');
  await page.waitFor('document.readyState === "complete" && !!window.__tuvimoChat', 30000);
  await signInThroughScreen(page, { port: server.port, email: ann.email, password: ann.password }, '.chat-view');
  // The client opens on the guild joined last: the direct chats are a click on the rail away.
  await page.waitFor(`!!document.querySelector('.guild-rail__dm')`, 30000);
  await click('.guild-rail__dm');
  await openRow(dm);
  await page.waitFor(`!!(${bubble('line 60')})`, 30000);
});

after(async () => {
  await shell?.stop();
  home?.remove();
  display?.stop();
  await server?.stop();
});

test('a reply quote reads a mention as the name', async () => {
  const quote = await page.waitFor(`${bubble('да')}?.querySelector('.message-reply-text')?.textContent`);
  assert.equal(quote, `@${bob.username} согласен?`);
});

test('a record with absent lists and a poll without options is drawn; the chat stays', async () => {
  const odd = { id: 900001, channel_id: dm, user_id: ids[1], username: bob.username, content: 'странная запись', created_at: new Date().toISOString(), components: null, reactions: null, file_ids: null };
  await server.control.sendToUser({ email: ann.email, message: { type: 'message:create', data: odd } });
  await server.control.sendToUser({ email: ann.email, message: { type: 'message:create', data: { ...odd, id: 900002, content: '', poll: { question: 'Обед?' } } } });
  await page.waitFor(`!!(${bubble('странная запись')}) && document.querySelector('.message-list').textContent.includes('Обед?')`, 20000);
  assert.equal(await page.eval(`document.querySelectorAll('.message-item-failed, .chat-message-list-area__failed').length`), 0);
  assert.equal(await page.eval(`!!document.querySelector('.chat-composer__input')`), true, 'the composer is still there');
});

test('the scroll-to-latest button shows when scrolled up and takes the chat back to its end', async () => {
  const button = `document.querySelector('button.message-list-latest[aria-label="К последним сообщениям"]')`;
  // At the end (content that grew after the last message, such as a poll card, may have left it above): none.
  await page.eval(`(() => { const el = document.querySelector('.message-list'); el.scrollTop = el.scrollHeight; return true; })()`);
  await page.waitFor(`!${button}`);
  // Scrolled to the top and held there, as a reader does: a row at the end still growing when the
  // scroll lands (the poll card above, on a loaded machine) is followed while the list still reads
  // as at its end.
  await page.waitFor(`(document.querySelector('.message-list').scrollTop = 0, !!${button})`);
  await page.eval(`(${button}.click(), true)`);
  await page.waitFor(`(() => { const el = document.querySelector('.message-list'); return el.scrollHeight - el.scrollTop - el.clientHeight <= 2 && !${button}; })()`, 10000);
});

test('a text over 4,000 characters and a send the server refuses stay in the composer with the reason', async () => {
  await typeAndSend('ж'.repeat(4001));
  await page.waitFor(`(document.querySelector('.chat-open__error')?.textContent ?? '').startsWith('Сообщение длиннее')`);
  assert.equal((await composerText()).length, 4001);
  assert.equal(await page.eval('window.__tuvimoChat.state().messages.filter((m) => m.id < 0).length'), 0, 'no copy');
  await emptyComposer();

  await server.control.setMessagingSettings({ refused_sends: [dm] });
  try {
    await typeAndSend('не пропустят');
    await page.waitFor(`(document.querySelector('.chat-open__error')?.textContent ?? '').startsWith('Не удалось отправить:')`, 20000);
    await page.waitFor(`(document.querySelector('.chat-composer__input')?.textContent ?? '').includes('не пропустят')`, 20000);
    assert.equal(await page.eval(`!!(${bubble('не пропустят')})`), false, 'the copy is gone');
  } finally {
    await server.control.setMessagingSettings({ refused_sends: [] });
  }
  await emptyComposer();
});

test('an error line stays with its chat', async () => {
  assert.notEqual(await errorText(), '', 'this chat shows its error');
  await openRow(other);
  await page.waitFor(`!!(${bubble('привет от cat')})`, 20000);
  assert.equal(await page.eval(`!!document.querySelector('.chat-open__error')`), false);
  await openRow(dm);
});

test('a picked sticker is sent as a message', async () => {
  const tab = `http://127.0.0.1:${server.port}:${stickerPack.id}`;
  await page.waitFor(`!!document.querySelector('.message-composer__picker > button')`, 30000);
  await page.eval(`(document.querySelector('.message-composer__picker > button').click(), true)`);
  await page.waitFor(`!!document.querySelector('.expression-popover--composer .expression-picker__kinds button:nth-child(2)')`);
  await page.eval(`(document.querySelector('.expression-popover--composer .expression-picker__kinds button:nth-child(2)').click(), true)`);
  await page.waitFor(`!!document.querySelector('.expression-popover--composer [data-tab=${js(tab)}]')`, 20000);
  await page.eval(`(document.querySelector('.expression-popover--composer [data-tab=${js(tab)}]').click(), true)`);
  await page.waitFor(`!!document.querySelector('.expression-popover--composer .expression-picker__item')`);
  await page.eval(`(document.querySelector('.expression-popover--composer .expression-picker__item').click(), true)`);
  await page.waitFor(
    `[...document.querySelectorAll('.message-list .message-sticker-only')].some((el) => Number(el.closest('[data-message-id]')?.getAttribute('data-message-id')) > 0)`,
    20000,
  );
});

test('a send nothing confirms shows "Не удалось отправить" after 30 s by itself', { timeout: 120000 }, async () => {
  // The frame is swallowed on its way out, as by a connection that dies silently.
  await page.eval(`(() => {
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (data) {
      if (typeof data === 'string' && data.includes('потеряется')) return undefined;
      return send.call(this, data);
    };
    return true;
  })()`);
  await typeAndSend('потеряется');
  await page.waitFor(`!!(${bubble('потеряется')})`);
  assert.equal(await page.eval(`!!${bubble('потеряется')}.querySelector('.chat-message__unsent')`), false, 'not yet');
  await page.waitFor(`(${bubble('потеряется')}?.querySelector('.chat-message__unsent')?.textContent ?? '').includes('Не удалось отправить')`, 60000);
  // In view, not below the list's edge: the list followed the row that grew.
  await page.waitFor(`(() => { const n = ${bubble('потеряется')}.querySelector('.chat-message__unsent').getBoundingClientRect();
    const l = document.querySelector('.message-list').getBoundingClientRect(); return n.bottom <= l.bottom + 1; })()`, 10000);
});

test('a guild channel: the command a bot answers is hidden, roles have names, a mention of the viewer rings, an author opens', async () => {
  await page.eval(`window.__tuvimoChat.openChannel(${general.id}).then(() => true)`);
  await page.waitFor(`!!(${bubble('посмотри')})`, 30000);
  assert.equal(await page.eval(`document.querySelector('.message-list').getAttribute('data-list-id')`), `guild:${general.id}`);
  await page.waitFor(`!(${bubble('/echo')})`, 20000);
  await page.waitFor(`(${bubble('зовём')}?.querySelector('.chat-markdown-role')?.textContent ?? '').includes('Mods')`, 20000);
  assert.equal(await page.eval(`!!${bubble('посмотри')}.querySelector('.message-bubble--mentioned')`), true, 'the mention ring');
  await page.eval(`(${bubble('посмотри')}.querySelector('.status-avatar').click(), true)`);
  await page.waitFor(`!!document.querySelector('[data-testid="profile-window"]')`, 20000);
});
