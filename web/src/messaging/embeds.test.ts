import { describe, expect, it } from 'vitest';
import { embedColor, embedSummary, isWebhookMessage, parseEmbedMessage, webhookIdentity } from './embeds';
import { joinGreeting, joinHash, joinReactionLabel, notificationLook, notificationTime } from './systemRows';
import ru from '../locales/ru.json';
import en from '../locales/en.json';
import uk from '../locales/uk.json';
import de from '../locales/de.json';
import fr from '../locales/fr.json';
import es from '../locales/es.json';
import zh from '../locales/zh.json';
import ja from '../locales/ja.json';

const PHRASES: Record<string, string[]> = Object.fromEntries(Object.entries({ ru, en, uk, de, fr, es, zh, ja }).map(([lang, d]) => [lang, d.messages.joinPhrases]));

const block = (embeds: unknown) => `\`\`\`embed\n${JSON.stringify(embeds)}\n\`\`\``;
const x = (n: number) => 'x'.repeat(n);

describe('embed blocks', () => {
  it.each([
    ['a title', [{ title: 'Build' }], true],
    ['only a thumbnail', [{ thumbnail: { url: 'https://cdn.example/t.png' } }], true],
    ['only a colour', [{ color: 255 }], false],
    ['11 embeds', Array.from({ length: 11 }, () => ({ title: 't' })), false],
    ['no embeds', [], false],
    ['a title of 256', [{ title: x(256) }], true],
    ['a title of 257', [{ title: x(257) }], false],
    ['a field without a value', [{ fields: [{ name: 'a' }] }], false],
    ['a field with an empty name', [{ fields: [{ name: '', value: 'v' }] }], false],
    ['a field whose inline is text', [{ fields: [{ name: 'a', value: 'b', inline: 'yes' }] }], false],
    ['26 fields', [{ fields: Array.from({ length: 26 }, () => ({ name: 'a', value: 'b' })) }], false],
    ['three backticks in a description', [{ description: 'a ``` b' }], false],
    ['6,000 characters over two embeds', [{ description: x(4000) }, { description: x(2000) }], true],
    ['6,001 characters over two embeds', [{ description: x(4000) }, { description: x(2001) }], false],
    ['an ftp url', [{ title: 't', url: 'ftp://example.org/' }], false],
    ['a url with a user name', [{ title: 't', url: 'https://me@example.org/' }], false],
    ['a relative url', [{ title: 't', url: '/x' }], false],
    ['a colour above 0xffffff', [{ title: 't', color: 16777216 }], false],
    ['a fractional colour', [{ title: 't', color: 1.5 }], false],
    ['an unreadable timestamp', [{ title: 't', timestamp: 'soon' }], false],
    ['an author that is text', [{ title: 't', author: 'me' }], false],
    ['an element that is an array', [[{ title: 't' }]], false],
    ['a null element', [null], false],
  ])('%s', (_name, embeds, valid) => {
    expect(parseEmbedMessage(block(embeds)) !== null).toBe(valid);
  });

  it('is the whole trimmed text, at most 50,000 characters, and not JSON that fails to parse', () => {
    expect(parseEmbedMessage(`  ${block([{ title: 'a' }])}\n `)).not.toBeNull();
    expect(parseEmbedMessage(`hi ${block([{ title: 'a' }])}`)).toBeNull();
    expect(parseEmbedMessage('```embed\n[{"title": "a"}\n```')).toBeNull();
    const long = block([{ title: 'a' }]);
    expect(parseEmbedMessage(long + ' '.repeat(50_000 - long.length))).not.toBeNull();
    expect(parseEmbedMessage(long + ' '.repeat(50_001 - long.length))).toBeNull();
  });

  it('keeps only its own keys, normalised', () => {
    const [e] = parseEmbedMessage(
      block([
        {
          title: 'T',
          url: 'HTTPS://Example.org',
          timestamp: '2024-01-02',
          extra: 1,
          author: { name: 'A', icon_url: 'https://a.example/i.png', other: true },
          image: {},
          fields: [{ name: 'n', value: 'v', inline: false }],
        },
      ]),
    )!;
    expect(e).toEqual({
      title: 'T',
      url: 'https://example.org/',
      timestamp: '2024-01-02T00:00:00.000Z',
      author: { name: 'A', icon_url: 'https://a.example/i.png' },
      image: { url: '' },
      fields: [{ name: 'n', value: 'v', inline: false }],
    });
  });

  it('draws its border in the colour, else #5865f2', () => {
    expect(embedColor({ color: 255 })).toBe('#0000ff');
    expect(embedColor({})).toBe('#5865f2');
  });
});

describe('plain-text summary', () => {
  it.each([
    ['a text without blocks is trimmed', '  hello \n', 'hello'],
    ['title and a field', block([{ title: 'Build', fields: [{ name: 'Status', value: 'ok' }] }]), 'Build\nStatus: ok'],
    ['author and footer when nothing else', block([{ author: { name: 'Bot' }, footer: { text: 'v2' } }]), 'Bot\nv2'],
    ['an image alone', block([{ image: { url: 'https://i.example/a.png' } }]), '🖼️'],
    ['text around a block, CRLF', 'before\r\n```embed\r\n[{"title":"T"}]\r\n```\r\n\r\nafter', 'before\nT\nafter'],
    ['an invalid block', 'a\n```embed\n[{"color":1}]\n```\nb', 'a\nb'],
    ['two embeds', block([{ title: 'One' }, { description: 'Two' }]), 'One\nTwo'],
  ])('%s', (_name, text, summary) => {
    expect(embedSummary(text)).toBe(summary);
  });
});

describe('webhook messages', () => {
  const footer = (text: string, author?: Record<string, unknown>) => block([{ title: 'Deployed', footer: { text }, ...(author ? { author } : {}) }]);
  it.each([
    ['marked, named by the footer', { webhook_id: 3, content: footer('Вебхук · Deploy · v2') }, { name: 'Deploy', avatar: null }],
    ['marked, named by the author', { webhook_id: 3, content: footer('Вебхук · Deploy', { name: 'CI', icon_url: 'https://a.example/ci.png' }) }, { name: 'CI', avatar: 'https://a.example/ci.png' }],
    ['marked, any footer', { webhook_id: 3, content: footer('built') }, { name: '', avatar: null }],
    ['a member typing the same footer', { content: footer('Вебхук · Deploy · v2') }, null],
    ['a zero id', { webhook_id: 0, content: footer('Вебхук · Deploy') }, null],
    ['an id as text', { webhook_id: '3', content: footer('Вебхук · Deploy') }, null],
  ])('%s', (_name, message, identity) => {
    expect(webhookIdentity(message)).toEqual(identity);
    expect(isWebhookMessage(message)).toBe(identity !== null);
  });
});

describe('system notification rows', () => {
  it.each([
    [{ type: 'guild_invite', metadata: { guild_name: 'Chess' } }, '🎉', 'Приглашение в сервер Chess'],
    [{ type: 'guild_invite', metadata: { guild_name: 'Chess', invite_code: 'ab12' } }, '🎉', 'Приглашение в сервер Chess. Код: ab12'],
    [{ type: 'user_online', metadata: {} }, '🟢', 'Пользователь теперь в сети'],
    [{ type: 'user_online', metadata: { username: 'kim', display_name: 'Kim' } }, '🟢', 'Kim теперь в сети'],
    [{ type: 'guild_update', metadata: { guild_name: 'Chess' } }, 'settings', 'Обновления сервера Chess'],
    [{ type: 'guild_update', content: 'Новый значок' }, 'settings', 'Новый значок'],
    [{ type: 'user_joined_guild', metadata: { username: 'kim', guild_name: 'Chess' } }, '👋', 'kim присоединился к серверу Chess'],
    [{ type: 'user_left_guild', metadata: { username: 'kim' } }, '👋', 'kim покинул сервер '],
    [{ type: 'mystery' }, 'notifications', 'Системное уведомление'],
    [{ type: 'mystery', content: 'Hi' }, 'notifications', 'Hi'],
  ])('%j', (notification, icon, text) => {
    expect(notificationLook(notification, 'Пользователь', ru.messages.system)).toMatchObject({ icon, text });
  });

  it('speaks the interface language, with its name fallback', () => {
    expect(notificationLook({ type: 'user_online' }, 'User', en.messages.system).text).toBe('User is now online');
    expect(notificationLook({ type: 'guild_invite', metadata: { guild_name: 'Chess', invite_code: 'ab12' } }, 'Benutzer', de.messages.system).text).toBe('Einladung zum Server Chess. Code: ab12');
    expect(notificationLook({ type: 'mystery' }, 'ユーザー', ja.messages.system).text).toBe('システム通知');
  });

  it('shows a time of day under 24 hours, else a date', () => {
    const now = Date.parse('2026-03-10T12:00:00Z');
    const clock = () => 'TIME';
    expect(notificationTime('2026-03-09T13:00:00Z', now, 'en', clock)).toBe('TIME');
    expect(notificationTime('2026-03-09T11:00:00Z', now, 'en', clock)).toMatch(/Mar/);
    expect(notificationTime('2026-03-09T11:00:00Z', now, 'ru', clock)).toMatch(/мар/);
  });
});

describe('join messages', () => {
  // Worked by hand with 32-bit arithmetic: id 1 → 824515495, 1000 → 4040455147, 99999 → 2832538791.
  it.each([
    [1, 824515495, { ru: ['', ' подключился к приключению'], en: ['', ' made it!'], uk: ['До пригоди приєднався ', ''], de: ['Willkommen, ', '!'] }, '🪄'],
    [1000, 4040455147, { ru: ['Кажется, вечеринка стала больше: здесь ', ''], en: ['', ' found the secret entrance'], uk: ['Тук-тук! Це ', ''], ja: ['', 'さん、ようこそ！'] }, '🥳'],
    [99999, 2832538791, { ru: ['Легенда гласит, что однажды придёт ', '. Вот и сбылось!'], en: ['Make some room for ', '!'], uk: ['Вітайте, це ', '!'], de: ['', ' ist da. Das Abenteuer beginnt!'] }, '🌟'],
  ])('id %i', (id, hash, phrases, emoji) => {
    expect(joinHash(id)).toBe(hash);
    for (const [language, [before, after]] of Object.entries(phrases)) expect(joinGreeting(id, PHRASES[language])).toEqual({ before, after, emoji });
  });

  it('holds the phrase lists in their lengths, each with the name once', () => {
    expect(Object.fromEntries(Object.entries(PHRASES).map(([lang, list]) => [lang, list.length]))).toEqual({ ru: 40, en: 20, uk: 10, de: 6, fr: 6, es: 6, zh: 6, ja: 6 });
    for (const list of Object.values(PHRASES)) for (const phrase of list) expect(phrase.split('{name}').length, phrase).toBe(2);
  });

  it('labels its reaction button in the interface language', () => {
    expect(joinReactionLabel(ru.messages, false, '🎉')).toBe('Поставить реакцию 🎉');
    expect(joinReactionLabel(ru.messages, true, '🎉')).toBe('Убрать реакцию 🎉');
    expect(joinReactionLabel(en.messages, true, '🎉')).toBe('Remove reaction 🎉');
    expect(joinReactionLabel(de.messages, false, '🎉')).toBe('Reaktion 🎉 hinzufügen');
  });
});
