// A direct chat opened while a guild is on view (a member's profile and its message button, the
// chat hook a notification uses) switches the view to the direct messages: the rail marks them,
// the side bar lists the chats, a reload keeps the mode, and back returns to the guild with its
// channel. A guild's channel opened from the direct messages shows its guild and stays open.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

const chat = (page) => page.evaluate(() => window.__tuvimoChat.state());

/** What the rail and the side bar show: the marked guild, the direct-messages button, the lists. */
const shown = (page) =>
  page.evaluate(() => ({
    guild: document.querySelector('.guild-rail__guild.is-selected')?.getAttribute('aria-label') ?? null,
    dm: !!document.querySelector('.guild-rail__dm.is-active'),
    channels: !!document.querySelector('.chat-side [data-testid="channel-list"]'),
    chats: !!document.querySelector('.chat-side .user-list'),
  }));

async function shows(page, wanted, message) {
  let last;
  await eventually(async () => JSON.stringify((last = await shown(page))) === JSON.stringify(wanted), { message }).catch((e) => {
    throw new Error(`${e.message}; the screen shows ${JSON.stringify(last)}`);
  });
}

describe('direct chat opened from a guild', () => {
  let server;
  let client;

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it("a direct chat opened from a guild shows the direct messages; back and a guild's channel show that guild again", async () => {
    const ann = freshUser('ann');
    const bob = freshUser('bob');
    const [, bobId] = (await server.control.seedMessaging({ users: [ann, bob].map((u, i) => ({ ...u, display_name: ['Ann', 'Bob'][i] })) })).users;
    const { token } = await server.control.signIn(ann.email);
    const { guild } = await apiCall(server, 'POST', '/api/guilds', { token, body: { name: 'Клуб' } });
    const { code } = await apiCall(server, 'POST', `/api/guilds/${guild.id}/invites`, { token, body: {} });
    await apiCall(server, 'POST', '/api/invites/join', { token: (await server.control.signIn(bob.email)).token, body: { code } });
    const made = await apiCall(server, 'POST', '/api/channels', { token, body: { name: 'новости', guild_id: guild.id, type: 'text' } });
    const news = (made.channel ?? made).id;
    await apiCall(server, 'POST', '/api/guilds', { token, body: { name: 'Второй' } });

    const page = await signedInWithHooks(client, server, ann);
    const onGuild = { guild: 'Клуб', dm: false, channels: true, chats: false };
    await shows(page, onGuild, 'the guild opens at sign-in');
    // The guild is drawn before its channel is read and opened.
    await page.waitForFunction((id) => window.__tuvimoChat.state().guildId === id && window.__tuvimoChat.state().channelId !== null, guild.id).catch(async (error) => {
      const { channelId, guildId, loading } = await chat(page);
      throw new Error(`the guild's channel did not open at sign-in: the chat held ${JSON.stringify({ channelId, guildId, loading })}; ${error.message.split('\n')[0]}`);
    });
    const guildChannel = (await chat(page)).channelId;

    await page.locator(`.member-row[data-member-id="${bobId}"]`).click();
    const win = page.locator('[data-testid="profile-window"]');
    await win.locator('[data-action="message"]').click();
    await win.waitFor({ state: 'detached' });
    await page.waitForFunction((id) => window.__tuvimoChat.state().partnerId === id, bobId);
    const onChat = { guild: null, dm: true, channels: false, chats: true };
    await shows(page, onChat, 'the direct chat shows the direct messages');
    const direct = (await chat(page)).channelId;
    await page.locator(`.chat-side .user-list [data-channel-id="${direct}"]`).waitFor();

    await page.reload();
    await page.waitForFunction((id) => window.__tuvimoChat?.state().channelId === id, direct);
    await shows(page, onChat, 'a reload keeps the direct messages');

    await page.goBack();
    await page.waitForFunction((id) => window.__tuvimoChat.state().channelId === id, guildChannel).catch(async (e) => {
      // What the page went back to: the history entry's state, and what the chat holds instead.
      const held = await page.evaluate(() => {
        const s = window.__tuvimoChat.state();
        return { history: history.state?.__tuvimoChatNavigation ?? null, channelId: s.channelId, guildId: s.guildId, partnerId: s.partnerId, known: s.guildChannels.map((c) => c.id) };
      });
      throw new Error(`${e.message.split('\n')[0]}; waiting for channel ${guildChannel}, the page held ${JSON.stringify(held)}`);
    });
    await shows(page, onGuild, 'back shows the guild with its channel');

    // Another guild, then a direct chat through the hook; the first guild remembers its channel.
    await page.locator('.guild-rail__guild[aria-label="Второй"]').click();
    await shows(page, { ...onGuild, guild: 'Второй' }, 'the other guild on the rail');
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), bobId);
    await page.waitForFunction((id) => window.__tuvimoChat.state().channelId === id, direct);
    await shows(page, onChat, 'the chat hook shows the direct messages');
    // A notification's channel: the one asked for, not the one its guild remembers.
    await page.evaluate((id) => window.__tuvimoChat.openChannel(id), news);
    await shows(page, onGuild, "a guild's channel shows its guild");
    await page.locator(`[data-testid="channel-list"] .channel-list__row.is-selected[data-channel-id="${news}"]`).waitFor();
    assert.equal((await chat(page)).channelId, news, 'the channel asked for stays open');
    await page.close();
  });
});
