import { act, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { detectLanguage, normalizeLanguage } from './codeLanguage';
import { MessageText } from './ChatMarkdownRenderer';
import { classifyLink, firstGifLink, gifImageAddress, isPackLink } from './links';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('language detection', () => {
  it.each([
    ['', 'plaintext'],
    ['#!/bin/bash\necho hi', 'bash'],
    ['#!/usr/bin/env python3\nprint(1)', 'python'],
    ['#!/usr/bin/env node\nconsole.log(1)', 'javascript'],
    ['#!/usr/bin/pwsh\nls', 'powershell'],
    ['#!/usr/bin/env lua\nprint(1)', 'lua'],
    ['Write-Host "hi"', 'powershell'],
    ['$name = "x"', 'powershell'],
    ['@echo off\r\nset X=1', 'batch'],
    ['sudo apt-get install foo', 'bash'],
    ['cat file | grep x', 'bash'],
    ['package main\n\nfunc main() {}', 'go'],
    ['fn main() {\n  println!("x");\n}', 'rust'],
    ['using System.Text;\nclass A {}', 'csharp'],
    ['def greet\n  puts "hi"\nend', 'ruby'],
    ['<?php echo 1; ?>', 'php'],
    ['function go() {}', 'lua'],
    ['def f(x):\n    return x', 'python'],
    ['from os import path', 'python'],
    ['const a = 1', 'javascript'],
    ['const a: number = 1\ninterface B {}', 'typescript'],
    ['{"a": 1}', 'json'],
    ['name:\n  value', 'yaml'],
    ['[server]\nport = 80', 'json'], // a leading bracket reads as JSON first
    ['title = "x"\n[owner]', 'toml'],
    ['key = value', 'ini'],
    ['SELECT * FROM t', 'sql'],
    ['FROM node:20\nRUN npm ci', 'bash'],
    ['WORKDIR /app\nCOPY . .', 'docker'],
    ['server {\n  listen 80\n}', 'nginx'],
    ['<div class="a">x</div>', 'markup'],
    ['# Title\n\nSome words', 'markdown'],
    ['just some words', 'plaintext'],
  ])('%j → %s', (code, language) => {
    expect(detectLanguage(code)).toBe(language);
  });

  it.each([
    ['JS', 'javascript'],
    [' py3 ', 'python'],
    ['yml', 'yaml'],
    ['sh-session', 'shell-session'],
    ['cobol', 'cobol'],
    [null, 'plaintext'],
  ])('normalises %j to %s', (given, expected) => {
    expect(normalizeLanguage(given)).toBe(expected);
  });
});

describe('link classification', () => {
  it.each([
    ['https://tenor.com/view/cat-123', 'gif'],
    ['https://giphy.com/gifs/funny-cat-abc123', 'gif'],
    ['https://example.com/a.GIF', 'gif'],
    ['https://media.tenor.com/x/y.mp4', 'gif'],
    ['https://example.com/photo.png', 'image'],
    ['https://imgur.com/photo.png', 'external'],
    ['https://h.example/api/expressions/emoji/12/image', 'expression'],
    ['https://h.example/api/expressions/sticker/12/image', 'expression'],
    ['https://h.example/api/encrypted-files/0123456789abcdef0123456789abcdef0123', 'encrypted-file'],
    ['https://example.com/page', 'external'],
    ['javascript:alert(1)', 'text'],
    ['data:text/html,<b>x</b>', 'text'],
    ['file:///etc/passwd', 'text'],
  ])('%s → %s', (address, kind) => {
    expect(classifyLink(address)).toBe(kind);
  });

  it('reads GIPHY pages, pack links and the first GIF of a text', () => {
    expect(gifImageAddress('https://giphy.com/gifs/funny-cat-abc123')).toBe('https://media.giphy.com/media/abc123/giphy.gif');
    expect(isPackLink('#/pack/abcdefghijklmnop')).toBe(true);
    expect(isPackLink('#/pack/short')).toBe(false);
    expect(firstGifLink('look https://example.com/a.gif, nice')).toBe('https://example.com/a.gif');
    expect(firstGifLink('nothing here https://example.com/')).toBeNull();
  });
});

describe('markup rendering', () => {
  let root: ReturnType<typeof createRoot> | null = null;
  let host: HTMLDivElement;
  const render = async (node: ReactNode) => {
    host = document.createElement('div');
    document.body.appendChild(host);
    root = createRoot(host);
    await act(async () => root!.render(node));
    return host;
  };
  afterEach(() => {
    act(() => root?.unmount());
    host?.remove();
    vi.useRealTimers();
  });

  // In-app routes open inside only from our own addresses; the same path on any other host is an
  // outside link, asked about before it opens.
  it.each([
    ['https://evil.example/#/invite/abc', null],
    ['https://evil.example/x#/friends', null],
    ['https://app.tuvimo.app.evil.example/#/invite/abc', null],
    ['https://app.tuvimo.app/#/invite/abc', '#/invite/abc'],
    ['https://tuvimo.ru/#/friends', '#/friends'],
  ])('a message link %s opens the in-app route %s (null: outside, asked first)', async (address, route) => {
    window.location.hash = '';
    const el = await render(<MessageText content={`see ${address}`} />);
    const link = el.querySelector<HTMLAnchorElement>('a.chat-markdown-link')!;
    expect(link.getAttribute('href')).toBe(address);
    await act(async () => link.click());
    if (route) {
      expect(window.location.hash).toBe(route);
      expect(document.querySelector('[role="dialog"]')).toBeNull();
    } else {
      expect(window.location.hash).toBe('');
      await vi.waitFor(() => expect(document.querySelector('[role="dialog"]')).not.toBeNull());
      await act(async () => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Отмена')!.click());
      await vi.waitFor(() => expect(document.querySelector('[role="dialog"]')).toBeNull());
    }
  });

  it('draws a valid embed block as cards, also inside a longer text, and a broken one as its code block', async () => {
    const valid = '```embed\n[{"title":"Build","color":255,"description":"<@5> done","fields":[{"name":"Status","value":"**ok**"}]}]\n```';
    const el = await render(
      <>
        <div id="whole">
          <MessageText content={valid} context={{ onMentionClick: () => {} }} />
        </div>
        <div id="inside">
          <MessageText content={`Report:\n${valid}\nbye`} />
        </div>
        <div id="broken">
          <MessageText content={'```embed\n[{"title":"' + 'x'.repeat(257) + '"}]\n```'} />
        </div>
        <div id="encrypted">
          <MessageText content={valid} context={{ suppressRemoteResources: true }} />
        </div>
      </>,
    );
    const whole = el.querySelector('#whole')!;
    expect(whole.querySelector('.embed-title')?.textContent).toBe('Build');
    expect(whole.querySelector<HTMLElement>('.embed-card')?.dataset.embedColor).toBe('#0000ff');
    expect(whole.querySelector('.embed-field-value strong')?.textContent).toBe('ok');
    expect(whole.querySelector('.embed-description button, .embed-description [role="button"]')).toBeNull();
    expect(el.querySelector('#inside .embed-title')?.textContent).toBe('Build');
    expect(el.querySelector('#inside')?.textContent).toContain('Report:');
    expect(el.querySelector('#broken .embed-card')).toBeNull();
    expect(el.querySelector('#broken .chat-code-language')?.textContent).toBe('embed');
    expect(el.querySelector('#encrypted .embed-card')).toBeNull();
  });

  it('highlights SQL detected from the code and keeps an unknown language plain', async () => {
    const el = await render(
      <>
        <MessageText content={'```\nSELECT * FROM t\n```'} />
        <MessageText content={'```auto\nSELECT 1 FROM t\n```'} />
        <MessageText content={'```cobol\nDISPLAY "HI".\n```'} />
      </>,
    );
    await vi.waitFor(() => expect(el.querySelectorAll('code .token').length).toBeGreaterThan(0));
    const headers = [...el.querySelectorAll('.chat-code-language')].map((e) => e.textContent);
    expect(headers).toEqual(['sql', 'auto', 'cobol']);
    const blocks = el.querySelectorAll('.chat-code-block');
    expect(blocks[0].querySelector('.token.keyword')?.textContent).toBe('SELECT');
    await vi.waitFor(() => expect(blocks[1].querySelector('.token.keyword')).not.toBeNull());
    expect(blocks[2].querySelector('.token')).toBeNull();
    expect(blocks[2].querySelector('pre')?.textContent?.trim()).toBe('DISPLAY "HI".');
  });

  it('draws code highlighted before in colour from its first frame', async () => {
    const content = '```python\ndef again(): pass\n```';
    const first = await render(<MessageText content={content} />);
    await vi.waitFor(() => expect(first.querySelector('.token.keyword')).not.toBeNull());
    // The same code in another message (or its row mounted again): no plain frame first.
    const host = document.createElement('div');
    document.body.appendChild(host);
    const again = createRoot(host);
    act(() => again.render(<MessageText content={content} />));
    expect(host.querySelector('.token.keyword')?.textContent).toBe('def');
    act(() => again.unmount());
    host.remove();
  });

  it('escapes what it highlights and leaves a long block plain', async () => {
    const long = `const a = "${'x'.repeat(1990)}";`; // 2,003 characters
    const el = await render(
      <>
        <MessageText content={'```html\n<img src=x onerror=alert(1)>\n```'} />
        <MessageText content={'```js\n' + long + '\n```'} />
      </>,
    );
    await vi.waitFor(() => expect(el.querySelector('.token')).not.toBeNull());
    expect(el.querySelector('img')).toBeNull();
    expect(el.querySelectorAll('.chat-code-block')[1].querySelector('.token')).toBeNull();
  });

  it('reveals a spoiler in its own message only', async () => {
    const el = await render(
      <>
        <MessageText content="a ||secret|| b" />
        <MessageText content="c ||secret|| d" />
      </>,
    );
    const hidden = el.querySelectorAll('.chat-markdown-spoiler-hidden');
    expect(hidden).toHaveLength(2);
    await act(async () => (hidden[0] as HTMLElement).click());
    expect(el.querySelectorAll('.chat-markdown-spoiler-hidden')).toHaveLength(1);
    expect(el.querySelectorAll('.chat-markdown-spoiler-revealed')).toHaveLength(1);
  });

  it('draws @everyone red and inert, unknown names plain, known names as chips, roles in their colour', async () => {
    const onMentionClick = vi.fn();
    const el = await render(
      <MessageText
        content="@everyone <@42> <@7> <@&5> <@&6>"
        context={{ resolveUserName: (k) => (k === '42' ? 'Ann' : null), onMentionClick, resolveRole: (id) => (id === '5' ? { name: 'Mods', color: '#ff0000' } : { name: 'Plain' }) }}
      />,
    );
    const everyone = el.querySelector('.chat-markdown-everyone') as HTMLElement;
    expect(everyone.textContent).toBe('@everyone');
    expect(everyone.style.color).toBe('rgb(231, 76, 60)');
    expect(everyone.getAttribute('role')).toBeNull();
    const chip = el.querySelector('.chat-markdown-mention') as HTMLElement;
    expect(chip.textContent).toBe('@Ann');
    await act(async () => chip.click());
    expect(onMentionClick).toHaveBeenCalledWith('42');
    expect(el.textContent).toContain('@7');
    const roles = [...el.querySelectorAll('.chat-markdown-role')] as HTMLElement[];
    expect(roles.map((r) => [r.textContent, r.style.color])).toEqual([
      ['@Mods', 'rgb(255, 0, 0)'],
      ['@Plain', 'rgb(153, 170, 181)'],
    ]);
  });

  it('turns only http and https addresses into links and a failing image into a link', async () => {
    const el = await render(<MessageText content="javascript:alert(1) https://example.com/p.png https://example.com/x" />);
    const anchors = [...el.querySelectorAll('a')];
    expect(anchors.every((a) => a.href.startsWith('https://'))).toBe(true);
    const img = el.querySelector('.chat-image-link img') as HTMLImageElement;
    await act(async () => img.dispatchEvent(new Event('error')));
    expect(el.querySelector('.chat-image-link')).toBeNull();
    expect([...el.querySelectorAll('.chat-markdown-link')].map((a) => a.getAttribute('href'))).toEqual(['https://example.com/p.png', 'https://example.com/x']);
  });

  it('copies a code block', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const el = await render(<MessageText content={'```\nplain words\n```'} context={{ copyCodeLabel: 'Копировать', copyCodeCopiedLabel: 'Скопировано' }} />);
    const button = el.querySelector('.chat-code-copy') as HTMLButtonElement;
    expect(button.textContent).toBe('⎘ Копировать');
    await act(async () => button.click());
    expect(writeText).toHaveBeenCalledWith('plain words');
    expect(button.textContent).toBe('✓ Скопировано');
  });
});
