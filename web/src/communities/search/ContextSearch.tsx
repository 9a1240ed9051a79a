// Search inside the conversation on screen (a guild channel, a direct chat or a public): messages
// and files only, 300 ms after the last keystroke, and only what belongs to the conversation
// whatever the server answers.
import { useEffect, useRef, useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { translate } from '../../shell/i18n';
import { ImageViewerModal } from '../../messaging/media/ImageViewerModal';
import type { GalleryImage } from '../../messaging/media/gallery';
import {
  CONTEXT_PAUSE_MS,
  CONTEXT_TYPES,
  SEARCH_LIMIT,
  clip,
  fileAddressOf,
  hasContext,
  isPhotoFile,
  messageTarget,
  narrowToContext,
  readResults,
  searchApi,
  type FileLink,
  type MessageTarget,
  type SearchFile,
  type SearchMessage,
} from './searchModel';
import { FileTile } from './FileTile';
import './search.css';

const MESSAGE_CLIP = 120;

export interface ContextSearchProps {
  guildId?: number | null;
  publicId?: number | null;
  channelId?: number | null;
  mobileInline?: boolean;
  onClose(): void;
  onSelectMessage(target: MessageTarget): void;
  onSelectFile?(file: SearchFile, link: FileLink): void;
}

export function ContextSearch(props: ContextSearchProps) {
  const t = useDictionaryText();
  const { guildId = null, publicId = null, channelId = null } = props;
  const context = { guildId, publicId, channelId };
  const [query, setQuery] = useState('');
  const [messages, setMessages] = useState<SearchMessage[]>([]);
  const [files, setFiles] = useState<SearchFile[]>([]);
  const [loading, setLoading] = useState(false);
  const [completed, setCompleted] = useState(false);
  const [viewer, setViewer] = useState<{ items: GalleryImage[]; index: number } | null>(null);
  const input = useRef<HTMLInputElement | null>(null);
  const trimmed = query.trim();

  useEffect(() => {
    const timer = setTimeout(() => input.current?.focus(), 50);
    return () => clearTimeout(timer);
  }, []);

  useEffect(() => {
    if (!trimmed || !hasContext(context)) {
      setMessages([]);
      setFiles([]);
      setCompleted(false);
      setLoading(false);
      return;
    }
    const controller = new AbortController();
    const timer = setTimeout(() => {
      setLoading(true);
      const params = { q: trimmed, types: CONTEXT_TYPES, limit: SEARCH_LIMIT, ...(publicId ? { public_id: publicId } : { guild_id: guildId, channel_id: channelId }) };
      searchApi
        .search(params, controller.signal)
        .then((answer) => {
          if (controller.signal.aborted) return;
          const r = readResults(answer);
          setMessages(narrowToContext(r.messages, context));
          setFiles(narrowToContext(r.files, context));
          setCompleted(true);
          setLoading(false);
        })
        .catch((failure: unknown) => {
          if (controller.signal.aborted) return;
          console.error('Context search error:', failure);
          setMessages([]);
          setFiles([]);
          setLoading(false);
        });
    }, CONTEXT_PAUSE_MS);
    return () => {
      clearTimeout(timer);
      controller.abort();
    };
  }, [trimmed, guildId, publicId, channelId]);

  const close = () => props.onClose();
  const photos = files.filter(isPhotoFile);
  const showPhoto = (f: SearchFile) =>
    setViewer({
      items: photos.map((p, i) => ({ url: fileAddressOf(p), fileName: p.file_name ?? '', fileSize: 0, albumIndex: i, albumCount: photos.length })),
      index: Math.max(0, photos.indexOf(f)),
    });

  let body;
  if (!hasContext(context)) body = <p className="global-search__hint">{t('app.searchInContextHint')}</p>;
  else if (loading) body = <div className="global-search__spinner" role="status" aria-label={t('common.loading')} />;
  else if (!completed) body = <p className="global-search__hint">{t('app.searchEnterQuery')}</p>;
  else if (messages.length === 0 && files.length === 0) body = <p className="global-search__hint">{t('app.nothingFound')}</p>;
  else {
    body = (
      <div className="global-search__results">
        {messages.length > 0 && (
          <section className="global-search__section" data-section="messages">
            <h3 className="global-search__section-title">{t('app.filterMessages')}</h3>
            <ul className="global-search__list">
              {messages.map((m) => (
                <li key={m.id}>
                  <button
                    type="button"
                    className="global-search__item"
                    data-message-id={m.id}
                    onClick={() => {
                      const target = messageTarget(m);
                      if (!target) return;
                      props.onSelectMessage(target);
                      close();
                    }}
                  >
                    <span className="global-search__text">{clip(m.content, MESSAGE_CLIP)}</span>
                  </button>
                </li>
              ))}
            </ul>
          </section>
        )}
        {files.length > 0 && (
          <section className="global-search__section" data-section="files">
            <h3 className="global-search__section-title">{t('app.filesSection')}</h3>
            <div className="global-search__files global-search__files--three">
              {files.map((f) => (
                <FileTile
                  key={f.id}
                  file={f}
                  disabled={false}
                  hasHandler={!!props.onSelectFile}
                  onPhoto={showPhoto}
                  onFile={(link) => {
                    props.onSelectFile?.(f, link);
                    close();
                  }}
                />
              ))}
            </div>
          </section>
        )}
      </div>
    );
  }

  return (
    <div
      className={`context-search${props.mobileInline ? ' context-search--inline' : ''}`}
      onKeyDown={(e) => {
        if (e.key === 'Escape' && !viewer) {
          e.stopPropagation();
          close();
        }
      }}
    >
      <div className="global-search__head">
        <input
          ref={input}
          className="global-search__input"
          type="text"
          value={query}
          placeholder={t('app.searchPlaceholder')}
          aria-label={t('app.searchInContext')}
          data-testid="context-search-input"
          onChange={(e) => setQuery(e.target.value)}
        />
        {query && (
          <button type="button" className="global-search__close" aria-label={translate().emoji.picker.clearSearch} onClick={() => setQuery('')}>
            ×
          </button>
        )}
        {props.mobileInline && (
          <button type="button" className="global-search__close" aria-label={t('common.close')} onClick={close}>
            ✕
          </button>
        )}
      </div>
      <div className="global-search__body">{body}</div>
      {viewer && <ImageViewerModal items={viewer.items} startIndex={viewer.index} onClose={() => setViewer(null)} hideDownload />}
    </div>
  );
}
