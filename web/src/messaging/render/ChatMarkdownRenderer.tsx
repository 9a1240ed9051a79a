// Draws a markup tree inside a bubble, a reply preview or an embed: code blocks with a header and
// Prism highlighting, spoilers, mentions with names and colours, and links as GIFs, images,
// expression images, pack chips or ordinary links with a hover preview.
import { memo, useEffect, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { getApiUrl } from '../../shell/api/addresses';
import { getLinkPreview } from '../../shell/api/snapshotCache';
import { desktopTitlebarOffset } from '../../shell/bridge/platform';
import { getSetting } from '../../shell/core/settings';
import { openExternalUrl } from '../../shell/external/openExternalUrl';
import { useTranslation, type Dictionary } from '../../shell/i18n';
import { isOwnPageAddress, openShareLink, parseShareLink } from '../../shell/links';
import { parseMarkup, type BlockNode, type InlineNode, type RootNode } from '../markup';
import { readLinkPreview, type LinkPreview } from '../records';
import { parseEmbedBody, parseEmbedMessage } from '../embeds';
import { EmbedCards } from './EmbedCards';
import type { MarkupContext } from './markupContext';
import { detectLanguage, isHighlighted, normalizeLanguage } from './codeLanguage';
import {
  classifyLink,
  expressionAddress,
  gifImageAddress,
  gifVideoAddress,
  isHttpAddress,
  safeMediaAddress,
  type ExpressionKind,
} from './links';
import { highlightedBefore, highlightCode as prismHighlight } from './prism';
import { openImageViewer } from './viewer';
import './markup.css';

/** Blocks of this many characters or more stay plain. */
export const HIGHLIGHT_LIMIT = 2000;
export const HOVER_PREVIEW_DELAY_MS = 400;
export const HOVER_PREVIEW_CLOSE_MS = 120;

// Looks shared by many elements are classes of markup.css (elements of equal classes share their
// computed style); these stay inline: the role chip takes the role's colour, and a code block's
// box must win over the Prism theme's selectors.
const S = {
  chip: { color: '#7289da', background: 'rgba(114, 137, 218, 0.1)', borderRadius: 3, fontWeight: 500, padding: '0 2px', cursor: 'pointer' } as CSSProperties,
  pre: { fontFamily: 'Consolas, Monaco, "Courier New", monospace', fontSize: 12, lineHeight: 1.35, overflowX: 'auto', whiteSpace: 'pre', margin: 0 } as CSSProperties,
};

// ---------------------------------------------------------------------------------------------
// Text component

// The trees of the texts drawn last, so that a message scrolled out of the list and back in is
// not parsed again (the renderer never changes a tree).
const TREE_CACHE_LIMIT = 500;
const trees = new Map<string, RootNode>();

function treeOf(content: string): RootNode {
  let tree = trees.get(content);
  if (tree) {
    trees.delete(content);
  } else {
    tree = parseMarkup(content);
    if (trees.size >= TREE_CACHE_LIMIT) trees.delete(trees.keys().next().value!);
  }
  trees.set(content, tree);
  return tree;
}

/** Draws a message text: its embeds when the whole text is a valid embed block, else its markup. */
export const MessageText = memo(function MessageText({ content, context }: { content: string; context?: MarkupContext }) {
  const embeds = useMemo(() => (context?.suppressRemoteResources ? null : parseEmbedMessage(content)), [content, context?.suppressRemoteResources]);
  const tree = useMemo(() => (embeds ? null : treeOf(typeof content === 'string' ? content : '')), [content, embeds]);
  if (embeds) return <EmbedCards embeds={embeds} context={context} Text={MessageText} />;
  return <ChatMarkdownRenderer tree={tree!} context={context} />;
});

function EmbedOrCode({ code, context }: { code: string; context: MarkupContext }) {
  const embeds = useMemo(() => (context.suppressRemoteResources ? null : parseEmbedBody(code.replace(/\r?\n$/, ''))), [code, context.suppressRemoteResources]);
  return embeds ? <EmbedCards embeds={embeds} context={context} Text={MessageText} /> : <CodeBlock language="embed" code={code} context={context} />;
}

export function ChatMarkdownRenderer({ tree, context = {} }: { tree: RootNode; context?: MarkupContext }) {
  return (
    <div className="chat-markdown">
      {tree.children.map((block, i) => (
        <Block key={i} node={block} context={context} />
      ))}
    </div>
  );
}

function Block({ node, context }: { node: BlockNode; context: MarkupContext }): ReactNode {
  switch (node.type) {
    case 'paragraph':
      return <p className="chat-markdown-paragraph">{inlines(node.children, context)}</p>;
    case 'line_break':
      return <br />;
    case 'quote':
      return (
        <blockquote className="chat-markdown-quote">
          {node.children.map((p, i) => (
            <p key={i} className="chat-markdown-paragraph">
              {inlines(p.children, context)}
            </p>
          ))}
        </blockquote>
      );
    case 'code_block':
      if (node.language?.trim() === 'embed') return <EmbedOrCode code={node.value} context={context} />;
      return <CodeBlock language={node.language} code={node.value} context={context} />;
    default:
      return null;
  }
}

function inlines(nodes: InlineNode[], context: MarkupContext): ReactNode[] {
  return nodes.map((node, i) => <Inline key={i} node={node} context={context} />);
}

function Inline({ node, context }: { node: InlineNode; context: MarkupContext }): ReactNode {
  switch (node.type) {
    case 'text':
      return node.value;
    case 'bold':
      return <strong className="chat-markdown-bold">{inlines(node.children, context)}</strong>;
    case 'italic':
      return <em>{inlines(node.children, context)}</em>;
    case 'underline':
      return <u>{inlines(node.children, context)}</u>;
    case 'strikethrough':
      return <s>{inlines(node.children, context)}</s>;
    case 'spoiler':
      return <Spoiler label={context.spoilerRevealLabel}>{inlines(node.children, context)}</Spoiler>;
    case 'code':
      return <code className="chat-markdown-code">{node.value}</code>;
    case 'mention':
      return <Mention node={node} context={context} />;
    case 'channel_link': {
      const name = context.resolveChannelName?.(node.channelId) || node.channelName || node.channelId;
      return (
        <span className="chat-markdown-channel" role="button" tabIndex={0} onClick={() => context.onChannelClick?.(node.channelId)} onKeyDown={activate(() => context.onChannelClick?.(node.channelId))}>
          #{name}
        </span>
      );
    }
    case 'emoji':
      return <Emoji node={node} context={context} />;
    case 'url_link':
      return <LinkNode href={node.href} text={node.displayText} context={context} />;
    default:
      return null;
  }
}

const activate = (run: () => void) => (e: KeyboardEvent) => {
  if (e.key === 'Enter' || e.key === ' ') {
    e.preventDefault();
    run();
  }
};

// ---------------------------------------------------------------------------------------------
// Spoilers and mentions

function Spoiler({ label, children }: { label?: string; children: ReactNode }) {
  const [revealed, setRevealed] = useState(false);
  const { t } = useTranslation();
  if (revealed) return <span className="chat-markdown-spoiler-revealed">{children}</span>;
  return (
    <span
      className="chat-markdown-spoiler-hidden"
      role="button"
      tabIndex={0}
      aria-label={label || t.messages.markup.spoilerReveal}
      style={{ background: 'var(--spoiler-bg, rgba(0, 0, 0, 0.5))', border: 'var(--spoiler-border, none)' }}
      onClick={(e) => {
        e.stopPropagation();
        setRevealed(true);
      }}
      onKeyDown={activate(() => setRevealed(true))}
    >
      {children}
    </span>
  );
}

type MentionNode = Extract<InlineNode, { type: 'mention' }>;

const DEFAULT_ROLE_COLOR = '#99AAB5';

function Mention({ node, context }: { node: MentionNode; context: MarkupContext }): ReactNode {
  const isRole = node.roleId !== undefined && node.userId === '';
  if (context.mentionsAsText) {
    const name = isRole
      ? context.resolveRole?.(node.roleId!)?.name || node.displayName || node.roleId
      : context.resolveUserName?.(node.userId) || node.displayName || node.userId;
    return <span className="chat-markdown-mention-text">@{name}</span>;
  }
  if (isRole) {
    const role = context.resolveRole?.(node.roleId!);
    const color = role?.color || DEFAULT_ROLE_COLOR;
    return (
      <span className="chat-markdown-role" style={{ ...S.chip, cursor: 'default', color, background: `${color}20` }}>
        @{role?.name || node.displayName || node.roleId}
      </span>
    );
  }
  const key = node.userId || node.displayName;
  if (key.toLowerCase() === 'everyone') return <span className="chat-markdown-everyone" style={{ color: '#e74c3c', fontWeight: 500 }}>@everyone</span>;
  if (key.toLowerCase() === 'here') return <span className="chat-markdown-here" style={{ color: '#3498db', fontWeight: 500 }}>@here</span>;
  const name = context.resolveUserName?.(key);
  if (!name) return <span>@{/^\d+$/.test(key) ? key : node.displayName || key}</span>;
  return (
    <span className="chat-markdown-mention" role="button" tabIndex={0} onClick={() => context.onMentionClick?.(key)} onKeyDown={activate(() => context.onMentionClick?.(key))}>
      @{name}
    </span>
  );
}

type EmojiNode = Extract<InlineNode, { type: 'emoji' }>;

function Emoji({ node, context }: { node: EmojiNode; context: MarkupContext }): ReactNode {
  const label = `:${node.shortcode}:`;
  let url: string | null | undefined = null;
  let unicode = node.unicode;
  if (context.suppressRemoteResources) {
    if (node.customId) url = context.resolveEmbeddedEmoji?.(`<:${node.shortcode}:${node.customId}>`);
  } else if (context.resolveEmoji) {
    const found = context.resolveEmoji(node.shortcode, node.customId);
    url = found?.url;
    unicode = found?.unicode ?? unicode;
  } else if (node.customId && /^\d+$/.test(node.customId)) {
    url = `${getApiUrl().replace(/\/+$/, '')}/api/expressions/emoji/${node.customId}/image`;
  }
  if (url) return <img className="chat-markdown-emoji" src={url} alt={label} title={label} draggable={false} />;
  return <>{unicode ?? label}</>;
}

// ---------------------------------------------------------------------------------------------
// Code blocks

async function copyText(text: string): Promise<boolean> {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // fall back to the document's copy command
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.readOnly = true;
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.appendChild(area);
  area.select();
  try {
    return document.execCommand('copy');
  } catch {
    return false;
  } finally {
    area.remove();
  }
}

export function CodeBlock({ language, code: raw, context }: { language: string | null; code: string; context: MarkupContext }) {
  // The closing fence's line break is not part of the code.
  const code = raw.replace(/\r?\n$/, '');
  const own = language && language.trim() ? language.trim() : null;
  const detected = useMemo(() => (!own || own.toLowerCase() === 'auto' ? detectLanguage(code) : null), [own, code]);
  const header = own ?? detected ?? 'plaintext';
  const highlightAs = detected ?? own ?? 'plaintext';
  const normalized = normalizeLanguage(highlightAs);
  const custom = own && context.highlightCode ? context.highlightCode(code, own) : null;
  const wantsPrism = !custom && !!code && code.length < HIGHLIGHT_LIMIT && isHighlighted(highlightAs);
  const known = wantsPrism ? highlightedBefore(code, normalized) : undefined;
  const [html, setHtml] = useState<string | null>(known ?? null);
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    if (known !== undefined) {
      setHtml(known);
      return;
    }
    setHtml(null);
    if (!wantsPrism) return;
    let live = true;
    prismHighlight(code, normalized).then(
      (out) => live && setHtml(out),
      () => {}, // plain code stays
    );
    return () => {
      live = false;
    };
  }, [wantsPrism, code, normalized, known]);

  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(t);
  }, [copied]);

  const copyLabel = context.copyCodeLabel || 'Copy';
  const copiedLabel = context.copyCodeCopiedLabel || 'Copied';
  return (
    <div className="chat-code-block">
      <div className="chat-code-header">
        <span className="chat-code-language">{header}</span>
        <button
          type="button"
          className={copied ? 'chat-code-copy chat-code-copy--done' : 'chat-code-copy'}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => void copyText(code).then((ok) => ok && setCopied(true))}
        >
          {copied ? `✓ ${copiedLabel}` : `⎘ ${copyLabel}`}
        </button>
      </div>
      {custom ? (
        <pre style={S.pre}>{custom}</pre>
      ) : html !== null ? (
        // Prism escapes the code it highlights; its output is the only HTML a message sets.
        <pre style={S.pre} className={`language-${normalized}`}>
          <code className={`language-${normalized}`} dangerouslySetInnerHTML={{ __html: html }} />
        </pre>
      ) : (
        <pre style={S.pre}>
          <code>{code}</code>
        </pre>
      )}
    </div>
  );
}

// ---------------------------------------------------------------------------------------------
// Links

/** Clicking an ordinary link: share links and in-app pages inside the client, the rest outside. */
export function runLinkAction(address: string): void {
  const share = parseShareLink(address);
  if (share) {
    openShareLink(share);
    return;
  }
  const own = isOwnPageAddress(address);
  const invite = own && /#\/invite\/([A-Za-z0-9_-]+)/.exec(address);
  if (invite) {
    window.location.hash = `/invite/${invite[1]}`;
    return;
  }
  const page = own && /#\/(?!invite\/|pack\/)([A-Za-z0-9_]{3,50})(?:[#/?]|$)/.exec(address);
  if (page) {
    window.location.hash = `/${page[1]}`;
    return;
  }
  void openExternalUrl(address);
}

function LinkNode({ href, text, context }: { href: string; text: string; context: MarkupContext }): ReactNode {
  const shown = text || href;
  if (context.suppressRemoteResources) {
    if (!text || text === href) {
      const src = context.resolveEmbeddedEmoji?.(href);
      if (src) return <img className="chat-markdown-emoji" src={src} alt=":emoji:" draggable={false} />;
    }
    if (!isHttpAddress(href)) return <>{shown}</>;
    return (
      <a className="chat-markdown-address" href={href} target="_blank" rel="noreferrer noopener" onClick={(e) => { e.preventDefault(); void openExternalUrl(href); }}>
        {shown}
      </a>
    );
  }
  const kind = classifyLink(href, { packLinks: !!context.packLinkLabel });
  switch (kind) {
    case 'text':
      return <>{shown}</>;
    case 'encrypted-file':
      return <span className="chat-encrypted-file-link">🔒 {shown}</span>;
    case 'pack':
      return (
        <a className="chat-pack-link" href={href} onClick={(e) => { e.preventDefault(); context.onOpenExpression?.(href) ?? runLinkAction(href); }}>
          <span aria-hidden="true">📦</span> {context.packLinkLabel}
        </a>
      );
    case 'expression': {
      const found = expressionAddress(href)!;
      return <ExpressionImage address={href} kind={found.kind} onOpen={context.onOpenExpression} />;
    }
    case 'gif':
      return <GifPlayer address={href} />;
    case 'image':
      return <ImageLink href={href} text={shown} context={context} />;
    default:
      return <OrdinaryLink href={href} text={shown} preview={kind === 'external'} />;
  }
}

function ImageLink({ href, text, context }: { href: string; text: string; context: MarkupContext }) {
  const [failed, setFailed] = useState(false);
  if (failed) return <OrdinaryLink href={href} text={text} preview />;
  return (
    <a
      className="chat-image-link"
      href={href}
      target="_blank"
      rel="noreferrer noopener"
      onClick={(e) => {
        e.preventDefault();
        if (context.onOpenImage) context.onOpenImage(href);
        else void openExternalUrl(href);
      }}
    >
      <img src={href} alt={text} loading="lazy" referrerPolicy="no-referrer" style={{ maxHeight: 320, maxWidth: '100%', borderRadius: 6, display: 'block' }} onError={() => setFailed(true)} />
    </a>
  );
}

export function OrdinaryLink({ href, text, preview }: { href: string; text: string; preview: boolean }) {
  const anchor = useRef<HTMLAnchorElement>(null);
  const hover = useHoverPreview(preview ? href : null, anchor);
  return (
    <>
      <a
        ref={anchor}
        className="chat-markdown-link"
        href={href}
        title={href}
        target="_blank"
        rel="noreferrer noopener"
        onClick={(e) => {
          e.preventDefault();
          runLinkAction(href);
        }}
        onMouseEnter={hover.enter}
        onMouseLeave={hover.leave}
      >
        {text}
      </a>
      {hover.popup}
    </>
  );
}

// ---------------------------------------------------------------------------------------------
// Hover preview

interface PreviewState {
  rect: DOMRect;
  data: LinkPreview | null | 'loading';
}

function useHoverPreview(address: string | null, anchor: React.RefObject<HTMLElement | null>) {
  const [state, setState] = useState<PreviewState | null>(null);
  const openTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const popupRef = useRef<HTMLDivElement | null>(null);

  const clear = () => {
    if (openTimer.current) clearTimeout(openTimer.current);
    if (closeTimer.current) clearTimeout(closeTimer.current);
    openTimer.current = closeTimer.current = null;
  };
  const close = () => {
    clear();
    setState(null);
  };

  useEffect(() => clear, []);
  useEffect(() => {
    if (!state) return;
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (anchor.current?.contains(t) || popupRef.current?.contains(t)) return;
      close();
    };
    window.addEventListener('scroll', close, true);
    window.addEventListener('resize', close);
    window.addEventListener('mousedown', onDown, true);
    return () => {
      window.removeEventListener('scroll', close, true);
      window.removeEventListener('resize', close);
      window.removeEventListener('mousedown', onDown, true);
    };
  }, [state !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  const enter = () => {
    if (!address) return;
    if (closeTimer.current) clearTimeout(closeTimer.current);
    closeTimer.current = null;
    if (state || openTimer.current) return;
    openTimer.current = setTimeout(() => {
      openTimer.current = null;
      const rect = anchor.current?.getBoundingClientRect();
      if (!rect) return;
      setState({ rect, data: 'loading' });
      getLinkPreview(address).then(
        (raw) => setState((s) => (s ? { ...s, data: readLinkPreview(raw) } : s)),
        () => setState((s) => (s ? { ...s, data: null } : s)),
      );
    }, HOVER_PREVIEW_DELAY_MS);
  };
  const leave = () => {
    if (openTimer.current) clearTimeout(openTimer.current);
    openTimer.current = null;
    if (!state) return;
    closeTimer.current = setTimeout(close, HOVER_PREVIEW_CLOSE_MS);
  };

  let popup: ReactNode = null;
  if (state && address) {
    const data = state.data;
    const shows = data === 'loading' || (!!data && !!(data.title || data.description || data.image));
    if (shows) popup = createPortal(<PreviewCard refEl={popupRef} rect={state.rect} data={data} address={address} onEnter={() => closeTimer.current && clearTimeout(closeTimer.current)} onLeave={close} />, document.body);
  }
  return { enter, leave, popup };
}

export function previewPlacement(rect: { left: number; top: number; bottom: number }, viewport: { width: number; height: number }, titlebar = 0) {
  const width = 320;
  const height = 220;
  const left = Math.max(8, Math.min(rect.left, viewport.width - width - 8));
  const below = viewport.height - rect.bottom - 6;
  const above = rect.top - 6;
  let top = below < height && above > below ? rect.top - 6 - height : rect.bottom + 6;
  top = Math.max(8 + titlebar, Math.min(top, viewport.height - 8 - height));
  return { left, top, width, maxHeight: height };
}

function PreviewCard(props: { refEl: React.RefObject<HTMLDivElement | null>; rect: DOMRect; data: LinkPreview | null | 'loading'; address: string; onEnter: () => void; onLeave: () => void }) {
  const { rect, data, address } = props;
  const place = previewPlacement(rect, { width: window.innerWidth, height: window.innerHeight }, desktopTitlebarOffset());
  const image = data && data !== 'loading' ? safeMediaAddress(data.image) : null;
  return (
    <div ref={props.refEl} className="chat-link-preview" style={{ position: 'fixed', ...place }} onMouseEnter={props.onEnter} onMouseLeave={props.onLeave}>
      {data === 'loading' ? (
        <div className="chat-link-preview-placeholder" />
      ) : (
        <>
          {image && <img className="chat-link-preview-image" src={image} alt="" referrerPolicy="no-referrer" />}
          {data?.title && <div className="chat-link-preview-title">{data.title}</div>}
          {data?.description && <div className="chat-link-preview-description">{data.description}</div>}
          <div className="chat-link-preview-address">{address}</div>
        </>
      )}
    </div>
  );
}

// ---------------------------------------------------------------------------------------------
// Expression images and GIFs

const expressionText = ({ messages: m }: Dictionary, kind: ExpressionKind) =>
  kind === 'sticker' ? { gone: m.markup.stickerGone, goneTitle: m.markup.stickerGoneTitle, title: m.sticker } : { gone: m.markup.emojiGone, goneTitle: m.markup.emojiGoneTitle, title: m.emoji };

function ExpressionImage({ address, kind, onOpen }: { address: string; kind: ExpressionKind; onOpen?: (address: string) => void }) {
  const [failed, setFailed] = useState(false);
  const { t } = useTranslation();
  const text = expressionText(t, kind);
  const body = failed ? (
    <span className="expression-image-gone" title={text.goneTitle}>
      {text.gone}
    </span>
  ) : (
    <img
      className={`expression-image expression-image--${kind}`}
      src={address}
      alt={kind === 'sticker' ? '🖼️' : '🙂'}
      draggable={false}
      style={kind === 'emoji' ? { maxWidth: 28, maxHeight: 28 } : { maxWidth: 320, maxHeight: 320 }}
      onError={() => setFailed(true)}
    />
  );
  if (!onOpen) return body;
  return (
    <button type="button" className="expression-image-button" title={failed ? t.messages.markup.whatWasIt : text.title} onClick={() => onOpen(address)}>
      {body}
    </button>
  );
}

export function GifPlayer({ address, compact = false, fullWidth = false }: { address: string; compact?: boolean; fullWidth?: boolean }) {
  const direct = useMemo(() => ({ image: safeMediaAddress(gifImageAddress(address)), video: safeMediaAddress(gifVideoAddress(address)) }), [address]);
  const [fromPreview, setFromPreview] = useState<{ image: string | null; video: string | null } | null>(null);
  const [videoFailed, setVideoFailed] = useState(false);
  const [imageFailed, setImageFailed] = useState(false);
  const videoRef = useRef<HTMLVideoElement>(null);
  const { t } = useTranslation();
  const needsPreview = !direct.image && !direct.video;

  useEffect(() => {
    if (!needsPreview) return;
    let live = true;
    getLinkPreview(address).then(
      (raw) => {
        const p = readLinkPreview(raw);
        if (live) setFromPreview({ image: safeMediaAddress(p?.image), video: safeMediaAddress(p?.video) });
      },
      () => live && setFromPreview({ image: null, video: null }),
    );
    return () => {
      live = false;
    };
  }, [address, needsPreview]);

  const media = needsPreview ? fromPreview : direct;
  const autoplay = getSetting('gifAutoplay') !== false;
  const video = media?.video && !videoFailed ? media.video : null;
  const image = media?.image && !imageFailed ? media.image : null;

  useEffect(() => {
    const el = videoRef.current;
    if (!el || !autoplay) return;
    const IO = (window as Window & { IntersectionObserver?: typeof IntersectionObserver }).IntersectionObserver;
    if (!IO) {
      void el.play?.()?.catch?.(() => {});
      return;
    }
    const io = new IO(([entry]) => {
      if (entry?.isIntersecting) void el.play?.()?.catch?.(() => {});
      else el.pause?.();
    });
    io.observe(el);
    return () => io.disconnect();
  }, [video, autoplay]);

  if (needsPreview && !fromPreview) return <span className="chat-gif-loading">{address}</span>;
  const style: CSSProperties = { maxHeight: compact ? 100 : 400, borderRadius: 12, width: fullWidth ? '100%' : undefined, maxWidth: '100%', display: 'block' };
  let body: ReactNode;
  if (video && (autoplay || !image)) {
    body = <video ref={videoRef} src={video} poster={image ?? undefined} loop muted playsInline preload={autoplay ? 'none' : 'metadata'} style={style} onError={() => setVideoFailed(true)} />;
  } else if (image) {
    body = <img src={image} alt="GIF" style={style} referrerPolicy="no-referrer" onError={() => setImageFailed(true)} />;
  } else {
    return <span className="chat-gif-address" style={{ color: 'var(--accent, #5b8def)' }}>{address}</span>;
  }
  return (
    <button
      type="button"
      className="chat-gif-player"
      title={t.messages.markup.openGif}
      onClick={() => openImageViewer({ src: (video ?? image)!, fileName: 'GIF', download: false, video: video !== null, sourceUrl: address })}
    >
      {body}
    </button>
  );
}

// ---------------------------------------------------------------------------------------------
// Expression text: one-line previews with custom emoji and expression addresses as images

const EXPRESSION_TOKEN = /<(a?):([A-Za-z0-9_-]+):(\d+)>|https?:\/\/[^\s/?#]+\/api\/expressions\/(emoji|sticker)\/(\d+)\/image(?:\?[^\s]*)?/g;

export function ExpressionText({ text }: { text: string }) {
  const parts = useMemo(() => {
    const out: ReactNode[] = [];
    const value = typeof text === 'string' ? text : '';
    let last = 0;
    for (const m of value.matchAll(EXPRESSION_TOKEN)) {
      const at = m.index ?? 0;
      if (at > last) out.push(value.slice(last, at));
      if (m[2]) {
        const src = `${getApiUrl().replace(/\/+$/, '')}/api/expressions/emoji/${m[3]}/image`;
        out.push(<InlineExpression key={at} src={src} kind="emoji" label={`:${m[2]}:`} />);
      } else {
        const kind = m[4] as ExpressionKind;
        out.push(<InlineExpression key={at} src={m[0]} kind={kind} label={kind === 'sticker' ? '🖼️' : '🙂'} />);
      }
      last = at + m[0].length;
    }
    if (last < value.length) out.push(value.slice(last));
    return out;
  }, [text]);
  return <>{parts}</>;
}

function InlineExpression({ src, kind, label }: { src: string; kind: ExpressionKind; label: string }) {
  const [failed, setFailed] = useState(false);
  const fallback = kind === 'sticker' ? '🖼️' : '🙂';
  if (failed) return <span title={label}>{fallback}</span>;
  const style: CSSProperties = kind === 'emoji' ? { width: '1.375em', height: '1.375em', verticalAlign: 'bottom' } : { maxHeight: 24, maxWidth: 24, verticalAlign: 'bottom' };
  return <img src={src} alt={label} title={label} draggable={false} style={style} onError={() => setFailed(true)} />;
}
