import { beforeEach, describe, expect, it } from 'vitest';
import { resetOpenChatForTests, updateChat } from '../messaging/openChat';
import { updateGuildState } from './guildStore';
import { openChannelTimeoutUntil, sendRightsFailed } from './start';

beforeEach(() => {
  resetOpenChatForTests();
  updateChat({ userId: 7, channelId: 5, guildId: 2 });
  updateGuildState({ selectedGuildId: 2, openAccess: null, timeouts: {} });
});

describe('the open channel for the composer', () => {
  it.each([
    ['a failed read of this guild channel', { channelId: 5, settings: undefined, failed: true }, 2, true],
    ['a failed read of another channel', { channelId: 6, settings: undefined, failed: true }, 2, false],
    ['a successful read', { channelId: 5, settings: undefined, failed: false }, 2, false],
    ['a direct chat', { channelId: 5, settings: undefined, failed: true }, null, false],
  ])('rights failed: %s', (_name, access, guildId, failed) => {
    updateChat({ guildId });
    updateGuildState({ openAccess: access });
    expect(sendRightsFailed()).toBe(failed);
  });

  it("the time-out's end: the viewer's own, in the selected guild, still running", () => {
    const later = new Date(Date.now() + 60_000).toISOString();
    updateGuildState({ timeouts: { '8': later } });
    expect(openChannelTimeoutUntil()).toBeNull();
    updateGuildState({ timeouts: { '7': later } });
    expect(openChannelTimeoutUntil()).toBe(Date.parse(later));
    updateGuildState({ timeouts: { '7': new Date(Date.now() - 1000).toISOString() } });
    expect(openChannelTimeoutUntil()).toBeNull();
    updateGuildState({ timeouts: { '7': later }, selectedGuildId: 3 });
    expect(openChannelTimeoutUntil()).toBeNull();
  });
});
