// The screens of the atlas and how a user reaches each, with the steps the other end-to-end files
// use. A visit calls `shoot(name)` once its screen has drawn (twice or more where it has tabs or
// sections); `scope` names the part whose controls must be free when a popover is the screen.
import { openChatChannel, openSettingsDialog } from '../browser/sign-in-steps.mjs';
import { showSection } from '../browser/language-suite.mjs';
import { chat as protectedChat } from '../browser/protected-steps.mjs';

const rail = (page, name) => page.locator(`.guild-rail__guild[aria-label="${name}"]`);
const channelRow = (page, id) => page.locator(`.channel-list__row[data-channel-id="${id}"]`);
const bubbleOf = (page, id) => page.locator(`.message-list [data-message-id="${id}"] .message-bubble`).first();

/** Below the drawer width the chat list and channel list live in a drawer: opened when `target` is out of sight. */
async function reveal(page, target) {
  const toggle = page.locator('.chat-view__drawer-toggle[aria-expanded="false"]');
  await target.first().waitFor({ state: 'attached' });
  if (!(await target.first().isVisible()) && (await toggle.isVisible())) await toggle.click();
  return target.first();
}

/** What the guild side showed, for a press or a channel row that did not take. */
const guildSide = (page) =>
  page.evaluate(() => {
    const pressed = [...document.querySelectorAll('.guild-rail__guild[aria-pressed="true"]')].map((b) => b.getAttribute('aria-label'));
    const list = document.querySelector('.channel-list');
    const chat = window.__tuvimoChat?.state();
    const stored = Object.fromEntries(Object.keys(sessionStorage).filter((k) => /dm_mode|selected_guild/.test(k)).map((k) => [k, sessionStorage.getItem(k)]));
    return JSON.stringify({
      pressHit: window.__atlasPressed,
      pressed,
      directMessages: !!document.querySelector('.guild-rail__dm.is-active'),
      channelList: list ? { busy: list.getAttribute('aria-busy'), title: list.querySelector('.channel-list__title')?.textContent, rows: list.querySelectorAll('.channel-list__row').length } : null,
      chat: chat && { channelId: chat.channelId, guildId: chat.guildId, loading: chat.loading },
      stored,
    });
  }).catch((error) => `unreadable: ${error.message}`);

/** The guild picked on the rail; a press that does not take says what it hit and what the guild side showed. */
async function pickGuild(page, world) {
  const name = world.guild.name;
  await page.evaluate(() => {
    window.__atlasPressed = null;
    document.addEventListener('pointerdown', (e) => (window.__atlasPressed = e.target.getAttribute?.('class') || e.target.tagName), { capture: true, once: true });
  });
  await rail(page, name).click();
  await page
    .waitForFunction((n) => document.querySelector(`.guild-rail__guild[aria-label="${n}"]`)?.getAttribute('aria-pressed') === 'true', name)
    .catch(async () => {
      throw new Error(`the guild did not show as picked after its press; the guild side: ${await guildSide(page)}`);
    });
}

async function openGuildChannel(page, world, channelId) {
  await pickGuild(page, world);
  const row = await reveal(page, channelRow(page, channelId)).catch(async (error) => {
    throw new Error(`${error.message.split('\n')[0]}; the guild side: ${await guildSide(page)}`);
  });
  await row.click();
  await page.waitForFunction((id) => window.__tuvimoChat.state().channelId === id && !window.__tuvimoChat.state().loading, channelId);
}

async function openDm(page, world) {
  await openChatChannel(page, world.dm);
  await page.locator('.message-list [data-message-id]').first().waitFor();
}

/** Opens the message menu of a message of the direct chat and picks an item. */
async function messageMenu(page, world, offset, item) {
  await openDm(page, world);
  const bubble = bubbleOf(page, world.firstDm + offset);
  await bubble.scrollIntoViewIfNeeded();
  await bubble.click({ button: 'right' });
  await page.locator(`[data-menu-item-id="${item}"]`).click();
}

export const SCREENS = [
  {
    name: 'home',
    // Below the drawer width the home is the open drawer over the chat.
    scope: ['.chat-side.is-drawer.is-open', 'body'],
    async visit(page, world, shoot) {
      // Just after a load the client may still bring back the last guild over the press: pressed again
      // then. The button switches the mode, so it is pressed only while the guilds are on view (a
      // second press on a loaded machine, before the list showed, went back to the guild).
      const dmOn = () => page.locator('.guild-rail__dm.is-active').count().then((n) => n > 0);
      for (let attempt = 1; ; attempt++) {
        if (!(await dmOn())) await page.locator('.guild-rail__dm').click();
        const shown = await page.locator('.chat-side__item').first().waitFor({ state: 'attached', timeout: 5000 })
          .then(async () => (await reveal(page, page.locator('.chat-side__item'))).waitFor({ timeout: 5000 }))
          .then(() => true, () => false);
        if (shown) break;
        if (attempt === 3) throw new Error(`the direct chats did not open from the rail (direct messages on: ${await dmOn()})`);
      }
      await shoot('home');
      // The drawer stays open across a reload: closed again, so that the next screen starts as a user finds it.
      const open = page.locator('.chat-view__drawer-toggle[aria-expanded="true"]');
      if (await open.isVisible()) await open.click();
    },
  },
  {
    name: 'dm',
    async visit(page, world, shoot) {
      await openDm(page, world);
      await page.locator('.message-list .poll, .message-list [class*="poll"]').first().waitFor().catch(() => {});
      await shoot('dm');
    },
  },
  {
    name: 'protected-chat',
    async visit(page, world, shoot) {
      await openDm(page, world);
      await page.locator('[data-testid="protected-toggle"]').click({ timeout: 30_000 });
      await protectedChat(page).waitFor();
      await shoot('protected-chat');
    },
  },
  {
    name: 'group',
    async visit(page, world, shoot) {
      await openChatChannel(page, world.group);
      await page.locator('.message-list [data-message-id]').first().waitFor();
      await shoot('group');
    },
  },
  {
    name: 'guild-channel',
    async visit(page, world, shoot) {
      await openGuildChannel(page, world, world.general.id);
      await page.locator('.message-list [data-message-id]').first().waitFor();
      // The pointer rests on the voice channel's row, as it does on the way to join it; below the
      // drawer width the drawer closed once the channel was picked, and the chat is what is seen.
      const voiceRow = channelRow(page, world.voice.id);
      if (await voiceRow.isVisible()) await voiceRow.hover();
      await shoot('guild-channel');
    },
  },
  {
    name: 'voice-call',
    async visit(page, world, shoot) {
      await pickGuild(page, world);
      await (await reveal(page, channelRow(page, world.voice.id))).click();
      await page.locator('.voice-channel .call-tile').first().waitFor({ timeout: 30_000 });
      await shoot('voice-call');
      await page.locator('.voice-channel .call-controls__btn.is-screen').first().click();
      await page.locator('.screen-share-dialog').waitFor();
      await shoot('share-picker');
      await page.keyboard.press('Escape');
      await page.locator('.screen-share-dialog').waitFor({ state: 'detached' });
      await page.evaluate(() => window.__tuvimoCalls.leaveVoice());
    },
  },
  {
    name: 'public',
    async visit(page, world, shoot) {
      // A public is opened from the direct messages' side, as the user reaches it: with a guild
      // still on view and no channel open, the guild would open its own channel again.
      await page.locator('.guild-rail__dm').click();
      await page.locator('.chat-side__item').first().waitFor({ state: 'attached' });
      await page.evaluate((id) => window.__tuvimoPublics.open(id), world.pub.id);
      await page.locator('.public-view .public-post').first().waitFor();
      await shoot('public');
    },
  },
  {
    name: 'friends',
    // A page over the whole layout: its own controls must be free, the layout's lie under it.
    scope: '.friends-page',
    async visit(page, world, shoot) {
      await (await reveal(page, page.locator('.user-panel__friends'))).click();
      await page.locator('.friends-view').waitFor();
      await shoot('friends');
      // The page stays open across a reload: closed as the user closes it.
      await page.locator('.friends-page__close').click();
      await page.locator('.friends-page').waitFor({ state: 'detached' });
    },
  },
  {
    name: 'inbox',
    scope: '[data-testid="notification-popover"]',
    async visit(page, world, shoot) {
      await page.getByTestId('notification-bell').click();
      await page.getByTestId('notification-popover').locator('.inbox__list, .inbox__face').first().waitFor();
      await shoot('inbox');
      await page.getByTestId('notification-bell').click();
    },
  },
  {
    name: 'search',
    async visit(page, world, shoot) {
      // The lists column's button, or the header's while the drawer layout keeps the lists put away.
      await page.locator('[data-testid="global-search-button"]:visible').first().click();
      await page.locator('.global-search-overlay [data-testid="global-search-input"]').waitFor();
      await shoot('search');
    },
  },
  {
    name: 'profile',
    async visit(page, world, shoot) {
      await page.evaluate((id) => window.__tuvimoPeople.openUserProfile({ userId: id }), world.ids.bob);
      await page.locator('[data-testid="profile-window"]').waitFor();
      await shoot('profile');
    },
  },
  {
    name: 'server-settings',
    async visit(page, world, shoot) {
      await pickGuild(page, world);
      await (await reveal(page, page.locator('[data-testid="channel-list"] .channel-list__title'))).click();
      await page.locator('[data-menu-item-id="server-settings"]').click();
      const tabs = await page.locator('.guild-settings [data-tab]').evaluateAll((all) => all.map((t) => t.dataset.tab));
      for (const tab of tabs) {
        await page.locator(`.guild-settings [data-tab="${tab}"]`).click();
        await shoot(`server-settings-${tab}`);
      }
    },
  },
  {
    name: 'channel-settings',
    async visit(page, world, shoot) {
      await pickGuild(page, world);
      await (await reveal(page, channelRow(page, world.general.id))).click({ button: 'right' });
      await page.locator('[data-menu-item-id="edit-channel"]').click();
      await page.locator('[data-testid="webhooks"]').waitFor();
      await shoot('channel-settings');
    },
  },
  {
    name: 'settings',
    async visit(page, world, shoot) {
      await openSettingsDialog(page);
      const sections = await page.locator('.settings-nav__item[data-section]').evaluateAll((items) => items.map((i) => i.dataset.section));
      for (const id of sections) {
        await showSection(page, id);
        await shoot(`settings-${id}`);
      }
    },
  },
  {
    name: 'image-viewer',
    async visit(page, world, shoot) {
      await openDm(page, world);
      const img = page.locator('.message-list [data-image-file] img').first();
      await img.scrollIntoViewIfNeeded();
      await img.click();
      await page.locator('.image-viewer[data-phase="open"]').waitFor();
      await shoot('image-viewer');
    },
  },
  {
    name: 'forward',
    async visit(page, world, shoot) {
      await messageMenu(page, world, 0, 'forward');
      await page.locator('.forward-dialog').waitFor();
      await shoot('forward');
    },
  },
  {
    name: 'report',
    async visit(page, world, shoot) {
      await messageMenu(page, world, 5, 'report-message');
      await page.locator('.report-dialog').waitFor();
      await shoot('report');
    },
  },
];

/** The screens the shell run visits too: those the title bar can cover. */
export const CORE_SCREENS = ['home', 'dm', 'guild-channel', 'friends', 'settings', 'image-viewer'];
