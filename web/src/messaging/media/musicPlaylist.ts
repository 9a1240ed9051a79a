// The playlist of the current track's conversation: its shared audio files (or voice messages),
// a page of 9 messages at a time, newest first from the server, kept in creation order.
import { upgradeToSecureUrl } from '../../shell/api/addresses';
import { getFileUrl, isVoiceFileName } from './fileAddress';
import type { AudioTrack } from './audioEngine';

export interface PlaylistItem {
  createdAt: string;
  attachmentOrder: number;
  track: AudioTrack;
}

export interface PlaylistApi {
  getSharedContent(scope: 'channel' | 'public', id: number, kind: string, cursor: string | null): Promise<{ messages?: unknown[]; next_cursor?: string | null }>;
  getMessageFiles(messageId: number): Promise<{ files?: unknown[] }>;
  getPublicMessageFiles(publicId: number, messageId: number): Promise<{ files?: unknown[] }>;
}

export interface PlaylistView {
  items: PlaylistItem[];
  loading: boolean;
  error: boolean;
  more: boolean;
  canPrevious: boolean;
  canNext: boolean;
}

type Json = Record<string, unknown>;
const rec = (v: unknown): Json => (v && typeof v === 'object' ? (v as Json) : {});
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const str = (v: unknown) => (typeof v === 'string' ? v : '');

export function playlistKey(track: AudioTrack): string | null {
  const scope = typeof track.publicId === 'number' ? 'public' : 'channel';
  const id = scope === 'public' ? track.publicId : track.chatId;
  if (typeof id !== 'number') return null;
  return `${scope}:${id}:${track.kind === 'music' ? 'audio' : 'voice'}`;
}

function compare(a: PlaylistItem, b: PlaylistItem): number {
  return (
    a.createdAt.localeCompare(b.createdAt) ||
    (a.track.messageId ?? 0) - (b.track.messageId ?? 0) ||
    a.attachmentOrder - b.attachmentOrder
  );
}

const sameItem = (item: PlaylistItem, track: AudioTrack) =>
  item.track.id === track.id && item.track.messageId === track.messageId && item.track.chatId === track.chatId && item.track.publicId === track.publicId;

export class MusicPlaylist {
  private key: string | null = null;
  private items: PlaylistItem[] = [];
  private cursor: string | null = null;
  private more = true;
  private loading: Promise<void> | null = null;
  private error = false;
  private current: AudioTrack | null = null;
  private readonly listeners = new Set<() => void>();
  private cachedView: PlaylistView | null = null;

  constructor(private readonly api: PlaylistApi, private readonly play: (track: AudioTrack) => void, private readonly stopPlayer: () => void) {}

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    this.cachedView = null;
    for (const l of [...this.listeners]) l();
  }

  /** Follows the player's current track: a new conversation or kind starts a new list. */
  setCurrent(track: AudioTrack | null): void {
    this.current = track;
    const key = track ? playlistKey(track) : null;
    if (key !== this.key) {
      this.key = key;
      this.items = [];
      this.cursor = null;
      this.more = key !== null;
      this.error = false;
      this.loading = null;
      if (key) void this.loadPage();
    }
    this.changed();
  }

  loadPage(): Promise<void> {
    if (this.loading) return this.loading;
    const key = this.key;
    const track = this.current;
    if (!key || !track || !this.more) return Promise.resolve();
    const [scope, idText, kind] = key.split(':') as ['channel' | 'public', string, string];
    const id = Number(idText);
    const asked = this.cursor;
    const task = (async () => {
      try {
        const reply = await this.api.getSharedContent(scope, id, kind, asked);
        if (this.key !== key) return;
        const known = new Set(this.items.map((i) => i.track.messageId));
        const messages = (Array.isArray(reply?.messages) ? reply.messages : []).map(rec).filter((m, i, all) => {
          const mid = num(m.id);
          return mid !== null && !known.has(mid) && all.findIndex((o) => num(o.id) === mid) === i;
        });
        const filesByMessage = await Promise.all(
          messages.map(async (m) => {
            const mid = num(m.id)!;
            const answer = scope === 'public' ? await this.api.getPublicMessageFiles(id, mid) : await this.api.getMessageFiles(mid);
            return Array.isArray(answer?.files) ? answer.files.map(rec) : [];
          }),
        );
        if (this.key !== key) return;
        const fresh: PlaylistItem[] = [];
        messages.forEach((m, index) => {
          const files = filesByMessage[index]!;
          files.forEach((f, order) => {
            const fid = num(f.id);
            const name = str(f.file_name);
            if (fid === null || !str(f.mime_type).startsWith('audio/')) return;
            if (kind === 'audio' ? isVoiceFileName(name) : !isVoiceFileName(name)) return;
            const mid = num(m.id)!;
            if (this.items.some((i) => i.track.messageId === mid && i.track.id === fid) || fresh.some((i) => i.track.messageId === mid && i.track.id === fid)) return;
            const s3 = str(f.s3_url);
            fresh.push({
              createdAt: str(m.created_at),
              attachmentOrder: order,
              track: {
                id: fid,
                kind: kind === 'audio' ? 'music' : 'voice',
                fileName: name,
                fileSize: num(f.file_size) ?? 0,
                mimeType: str(f.mime_type),
                url: s3.startsWith('blob:') ? s3 : getFileUrl({ id: fid }) || (s3 ? upgradeToSecureUrl(s3) : ''),
                ...(scope === 'public' ? { publicId: id } : { chatId: id }),
                chatName: track.chatName,
                messageId: mid,
                senderName: str(m.display_name) || str(m.username) || undefined,
              },
            });
          });
        });
        this.items = [...this.items, ...fresh].sort(compare);
        const next = typeof reply?.next_cursor === 'string' && reply.next_cursor ? reply.next_cursor : null;
        this.cursor = next;
        this.more = next !== null && next !== asked;
        this.error = false;
      } catch {
        if (this.key === key) this.error = true;
      } finally {
        if (this.key === key) this.loading = null;
        this.changed();
      }
    })();
    this.loading = task;
    this.changed();
    return task;
  }

  /** Plays the neighbour; at the end of what is loaded, a further page first (not for +1 of a listed track). */
  async step(step: 1 | -1, stopAtEnd = false): Promise<boolean> {
    for (;;) {
      const current = this.current;
      if (!current) return false;
      const list = this.items;
      const at = list.findIndex((i) => sameItem(i, current));
      const neighbour = at >= 0 ? list[at + step] : undefined;
      if (neighbour) {
        this.play(neighbour.track);
        return true;
      }
      if (!this.more || this.error || (at >= 0 && step === 1)) break;
      const before = this.items.length;
      await this.loadPage();
      if (this.items.length === before && !this.more) break;
      if (this.items.length === before && this.error) break;
    }
    if (stopAtEnd) this.stopPlayer();
    return false;
  }

  select(fileId: number, messageId: number | null, toggle: () => void): void {
    const current = this.current;
    if (current && current.id === fileId && (messageId === null || current.messageId === messageId)) {
      toggle();
      return;
    }
    const item = this.items.find((i) => i.track.id === fileId && (messageId === null || i.track.messageId === messageId));
    if (item) this.play(item.track);
  }

  view(): PlaylistView {
    if (this.cachedView) return this.cachedView;
    const current = this.current;
    let items = this.items;
    let at = current ? items.findIndex((i) => sameItem(i, current)) : -1;
    const listed = at >= 0;
    if (current && !listed && this.key) {
      const own: PlaylistItem = { createdAt: '', attachmentOrder: 0, track: current };
      items = [...items];
      // Without its time, the current track goes after the items of older messages.
      let place = items.findIndex((i) => (i.track.messageId ?? 0) > (current.messageId ?? 0));
      if (place < 0) place = items.length;
      items.splice(place, 0, own);
      at = place;
    }
    this.cachedView = {
      items,
      loading: this.loading !== null,
      error: this.error,
      more: this.more,
      canPrevious: at > 0 || this.more,
      canNext: listed ? at < items.length - 1 : this.more,
    };
    return this.cachedView;
  }
}
