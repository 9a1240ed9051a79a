// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { dmEmojiReferences, dmTextParts, validDmEmojis } from './emojis';

const webp = (size = 32) => {
  const bytes = new Uint8Array(size);
  bytes.set(new TextEncoder().encode('RIFF'), 0);
  bytes.set(new TextEncoder().encode('WEBP'), 8);
  return Buffer.from(bytes).toString('base64');
};
const HOST = 'https://chat.example';

describe('embedded emoji', () => {
  it('collects custom emoji and links to their images on this host, in order, each once, at most 12', () => {
    const text = `hi <:wave:12> <:wave:12> ${HOST}/api/expressions/emoji/7/image https://other.example/api/expressions/emoji/8/image ` +
      `<:bad name:1> <:x:1234567890> ${HOST}/api/expressions/emoji/9/image?x=1`;
    expect(dmEmojiReferences(text, HOST)).toEqual(['<:wave:12>', `${HOST}/api/expressions/emoji/7/image`]);
    const many = Array.from({ length: 14 }, (_, i) => `<:e${i}:${i + 1}>`).join(' ');
    expect(dmEmojiReferences(many, HOST)).toHaveLength(12);
  });

  it('keeps a received list only when every entry follows the rules', () => {
    const good = [{ reference: '<:wave:12>', webp: webp() }, { reference: `${HOST}/api/expressions/emoji/7/image`, webp: webp() }];
    expect(validDmEmojis(good)).toEqual(good);
    const bad: unknown[] = [
      [], 'x', [good[0], good[0]],
      Array.from({ length: 13 }, (_, i) => ({ reference: `<:e${i}:${i + 1}>`, webp: webp() })),
      [{ reference: '<:wave:12>', webp: webp().slice(1) }],
      [{ reference: '<:wave:12>', webp: Buffer.from('GIF89a-not-a-webp').toString('base64') }],
      [{ reference: '<:wave:12>', webp: webp(16_385) }],
      [{ reference: 'https://user:pw@chat.example/api/expressions/emoji/7/image', webp: webp() }],
      [{ reference: 'javascript:alert(1)', webp: webp() }],
      // Each within its limit, together above the total.
      Array.from({ length: 2 }, (_, i) => ({ reference: `<:e${i}:${i + 1}>`, webp: webp(14_400) })),
    ];
    for (const list of bad) expect(validDmEmojis(list), JSON.stringify(list).slice(0, 80)).toBeUndefined();
  });

  it('shows a token as its image only when the message carries that image', () => {
    const emojis = [{ reference: '<:wave:12>', webp: webp() }];
    expect(dmTextParts('a <:wave:12> b <:other:3>', emojis)).toEqual([
      { text: 'a ' }, { reference: '<:wave:12>', source: `data:image/webp;base64,${webp()}` }, { text: ' b <:other:3>' },
    ]);
    expect(dmTextParts('<:wave:12>', undefined)).toEqual([{ text: '<:wave:12>' }]);
  });
});
