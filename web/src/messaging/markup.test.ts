import { describe, expect, it } from 'vitest';
import { markupToPlainText, mentionsViewer, parseMarkup, tokenize, type MarkupNode, type RootNode } from './markup';
import { seededRandom } from '../shell/testing/seededRandom';

/** A compact form of a tree: spans as kind(children), leaves as their text. */
function show(node: MarkupNode): string {
  switch (node.type) {
    case 'root':
      return node.children.map(show).join(' | ');
    case 'paragraph':
      return `p(${node.children.map(show).join(',')})`;
    case 'quote':
      return `quote(${node.children.map(show).join(',')})`;
    case 'line_break':
      return 'br';
    case 'code_block':
      return `codeblock[${node.language}](${node.value})`;
    case 'text':
      return JSON.stringify(node.value);
    case 'code':
      return `code(${node.value})`;
    case 'mention':
      return node.roleId !== undefined ? `role(${node.roleId})` : `@(${node.userId})`;
    case 'channel_link':
      return `#(${node.channelId})`;
    case 'emoji':
      return `emoji(${node.shortcode}${node.customId ? `:${node.customId}` : ''})`;
    case 'url_link':
      return node.displayText === node.href ? `link(${node.href})` : `link(${node.href}|${node.displayText})`;
    default:
      return `${node.type}(${node.children.map(show).join(',')})`;
  }
}

const tree = (text: string) => show(parseMarkup(text));
const origin = window.location.origin;

describe('markup examples', () => {
  const cases: Array<[string, string]> = [
    ['**bold** and *it*', 'p(bold("bold")," and ",italic("it"))'],
    ['**a *b**', 'p(bold("a ",italic("b")))'],
    ['**a *b** then *', 'p(bold("a ",italic("b"))," then ","*")'],
    ['**a *b', 'p("**","a ","*","b")'],
    ['_x', 'p("*","x")'],
    ['** __ ~~ || x ||', 'p("**"," ","__"," ","~~"," ","||"," x ","||")'],
    ['\\*not italic\\*', 'p("*not italic*")'],
    ['```py\nprint(1)```', 'codeblock[py](print(1))'],
    ['```abc', 'p("```abc")'],
    ['``` x `y`', 'p("``",code( x ),"y`")'],
    ['> a\nb', 'quote(p("a"),p("b"))'],
    ['> a\n\nb', 'quote(p("a")) | br | p("b")'],
    ['a\n\n\nb', 'p("a") | br | p("b")'],
    ['a\n\n\n\nb', 'p("a") | br | br | p("b")'],
    ['@ab', 'p(@(ab))'],
    ['@a', 'p("@a")'],
    [`@${'n'.repeat(33)}`, `p("@${'n'.repeat(33)}")`],
    ['ann@example.com', 'p("ann",@(example.com))'],
    ['see https://a.test/x.', 'p("see ",link(https://a.test/x),".")'],
    ['(https://a.test/x)', 'p("(",link(https://a.test/x)))'],
    [
      'https://h.test/api/expressions/emoji/5/imagehttps://h.test/b',
      'p(link(https://h.test/api/expressions/emoji/5/image),link(https://h.test/b))',
    ],
    ['[site](https://a.test/p)', 'p(link(https://a.test/p|site))'],
    [`[${'x'.repeat(201)}](https://a.test)`, `p("[${'x'.repeat(201)}](",link(https://a.test)))`],
    ['#/invite/Ab12', `p(link(${origin}#/invite/Ab12))`],
    ['#/ab', 'p("#/ab")'],
    ['<@&12> <@u_1> <#7>', 'p(role(12)," ",@(u_1)," ",#(7))'],
    ['<:party:99> :smile:', 'p(emoji(party:99)," ",emoji(smile))'],
    ['snake_case_name', 'p("snake",italic("case"),"name")'],
    ['*a_', 'p(italic("a"))'],
  ];
  it.each(cases)('%j', (input, expected) => {
    expect(tree(input)).toBe(expected);
  });

  it('keeps 2,000 characters of a long code block', () => {
    const root = parseMarkup(`\`\`\`\n${'c'.repeat(2500)}\`\`\``);
    expect(root.children).toHaveLength(1);
    expect(root.children[0]).toMatchObject({ type: 'code_block', language: null });
    expect((root.children[0] as { value: string }).value).toHaveLength(2000);
  });

  it('reads only the first 4,000 characters and stops at 500 nodes', () => {
    const long = `${'a'.repeat(3999)}*${'b'.repeat(100)}*`;
    expect(markupToPlainText(long)).toBe(`${'a'.repeat(3999)}*`);
    const many = '@ab '.repeat(900);
    const root = parseMarkup(many);
    expect(countNodes(root)).toBeLessThanOrEqual(501);
    expect(markupToPlainText(many).length).toBeLessThan(many.trim().length);
  });

  it('plain text uses the lookups and the expression option', () => {
    const text = '<@7> <@&3> <#9> <:cat:11> https://h.test/api/expressions/emoji/4/image @everyone';
    const lookups = { userName: (id: string) => (id === '7' ? 'Ann' : null), roleName: () => 'mods', channelName: () => 'general' };
    expect(markupToPlainText(text, lookups)).toBe('@Ann @mods #general :cat: :emoji: @everyone');
    expect(markupToPlainText(text, { ...lookups, keepExpressions: true })).toBe(
      '@Ann @mods #general <:cat:11> https://h.test/api/expressions/emoji/4/image @everyone',
    );
    expect(markupToPlainText('> a\n> b')).toBe('> a\nb');
  });

  it('finds mentions of the viewer', () => {
    const viewer = { userId: 42, username: 'ann', email: 'Ann.B@Mail.test' };
    const cases: Array<[string, boolean]> = [
      ['hi <@42>', true],
      ['hi @Ann', true],
      ['hi @anne', false],
      ['to @ann.b@mail.test!', true],
      ['@here now', true],
      ['@everyone', true],
      ['@everyones', false],
      ['```embed\n{"t":"<@42>"}\n```', false],
      ['<@420>', false],
    ];
    for (const [text, expected] of cases) expect([text, mentionsViewer(text, viewer)]).toEqual([text, expected]);
  });
});

function countNodes(node: MarkupNode): number {
  const children = 'children' in node ? (node.children as MarkupNode[]) : [];
  return (node.type === 'root' ? 0 : 1) + children.reduce((sum, child) => sum + countNodes(child), 0);
}

const random = seededRandom;

const PIECES = [
  '*', '_', '**', '__', '~~', '||', '`', '```', '>', '> ', '\n', '\\', '[', ']', '(', ')', '<@', '<@&', '<#', '<:', ':', '@',
  '#/', '#/invite/', 'http://', 'https://', '/api/expressions/emoji/1/image', 'a', 'b', 'x y', ' ', '1', '12', '\u0000',
  '\ud800', '\udc00', '😀', '🇷', 'é', 'z'.repeat(40),
];

function randomText(next: () => number): string {
  const size = next() < 0.02 ? 10_000 : Math.floor(next() * 60);
  const parts: string[] = [];
  let length = 0;
  while (length < size) {
    const piece = PIECES[Math.floor(next() * PIECES.length)];
    parts.push(piece);
    length += piece.length;
  }
  return parts.join('');
}

describe('markup properties', () => {
  it('every text gives a bounded tree, and text after 4,000 characters changes nothing', () => {
    const seed = Number(process.env.MARKUP_SEED ?? Date.now() % 1_000_000);
    const next = random(seed);
    for (let i = 0; i < 20_000; i++) {
      const text = randomText(next);
      let root: RootNode;
      try {
        root = parseMarkup(text);
      } catch (error) {
        throw new Error(`seed ${seed}, case ${i}: parsing threw ${String(error)} for ${JSON.stringify(text.slice(0, 200))}`);
      }
      if (root.type !== 'root') throw new Error(`seed ${seed}, case ${i}: no root`);
      // 500 nodes, plus finishing the last paragraph: three undone markers, the paragraph, a quote.
      const n = countNodes(root);
      if (n > 505) throw new Error(`seed ${seed}, case ${i}: ${n} nodes for ${JSON.stringify(text.slice(0, 200))}`);
      if (text.length >= 4000 && i % 10 === 0) {
        const cut = text.slice(0, 4000);
        if (JSON.stringify(parseMarkup(`${cut}**tail _x_ \`y\``)) !== JSON.stringify(parseMarkup(cut))) {
          throw new Error(`seed ${seed}, case ${i}: text after 4,000 characters changed the tree`);
        }
      }
    }
  }, 120_000);

  it('unpaired markers read back as typed; text without markup reads back unchanged', () => {
    const seed = Number(process.env.MARKUP_SEED ?? Date.now() % 1_000_000);
    const next = random(seed);
    const words = ['alpha', 'b', 'Привет', 'z9', 'x'];
    for (let i = 0; i < 5_000; i++) {
      const markers = ['**', '__', '~~', '||', next() < 0.5 ? '*' : '_'].filter(() => next() < 0.6);
      const parts: string[] = [];
      for (let w = 0; w < 6; w++) {
        parts.push(words[Math.floor(next() * words.length)]);
        if (markers.length && next() < 0.5) parts.push(markers.shift()!);
        parts.push(next() < 0.5 ? ' ' : '');
      }
      parts.push(...markers);
      const typed = parts.join('');
      // Markers are read from the left, so in «___» the pair comes first and the lone one is last.
      const want = typed.replace(/__|_/g, (m) => (m === '__' ? m : '*')).trim();
      const got = markupToPlainText(typed);
      if (got !== want) throw new Error(`seed ${seed}, case ${i}: ${JSON.stringify(typed)} read back as ${JSON.stringify(got)}`);
      const plain = parts.join('').replace(/[*_~|]/g, '');
      if (markupToPlainText(plain) !== plain.trim()) throw new Error(`seed ${seed}, case ${i}: ${JSON.stringify(plain)} changed`);
    }
  }, 60_000);

  it('tokenizes hostile repetitions of one rule to the end (speed: markup.bench.ts)', () => {
    for (const unit of ['`', '[', '**', '<@', 'http://', '[a](http://', '```a', '<:a', '#/invite/', '@a']) {
      const text = unit.repeat(Math.ceil(5000 / unit.length));
      const tokens = tokenize(text);
      expect(tokens[tokens.length - 1]).toMatchObject({ type: 'EOF', start: 4000 });
      expect(tokens.slice(0, -1).map((t) => t.end - t.start).reduce((a, b) => a + b, 0), unit).toBeLessThanOrEqual(4000);
    }
  });
});
