// Another user's recent messages and calls in the profile window: the direct conversation found
// from the opener, the conversation list or the server's list; the local store's items shown at
// once, then the server's. A click opens the conversation at that item.
import { useEffect, useState } from 'react';
import { api } from '../../shell/api/api';
import { formatDate, useTranslation } from '../../shell/i18n';
import { openChannel } from '../../messaging/channelJump';
import { getChat } from '../../messaging/openChat';
import { getCachedChannelMessages } from '../../messaging/prefetchChats';
import { socialApi } from '../socialApi';
import { callText, messageText, readActivityAnswer, recentTexts, splitRecent, type RecentItem, type RecentLists } from './recentItems';
import { isRecord } from '../../shell/core/isRecord';

type Json = Record<string, unknown>;
const statusCode = (e: unknown) => (isRecord(e) && typeof e.status === 'number' ? e.status : 0);

async function findDirectChannel(userId: number, initial: number | null | undefined): Promise<number | null> {
  if (typeof initial === 'number' && initial > 0) return initial;
  const known = getChat().directs.find((d) => d.userId === userId);
  if (known) return known.channelId;
  const answer = await api.getDirectMessageUsers<{ users?: unknown[] }>().catch(() => null);
  const found = (Array.isArray(answer?.users) ? answer.users : []).find((u) => isRecord(u) && u.id === userId) as Json | undefined;
  return typeof found?.channel_id === 'number' ? found.channel_id : null;
}

function localItems(channelId: number): RecentLists | null {
  const open = getChat();
  const list = open.channelId === channelId && open.messages.length > 0 ? open.messages : getCachedChannelMessages(channelId)?.messages;
  if (!list || list.length === 0) return null;
  return splitRecent(list);
}

type State = { kind: 'loading' } | { kind: 'failed' } | { kind: 'ready'; channelId: number; lists: RecentLists };

export function RecentItems({ userId, viewerId, name, initialDmChannelId, onOpened }: { userId: number; viewerId: number | null; name: string; initialDmChannelId?: number | null; onOpened: () => void }) {
  const { t, language } = useTranslation();
  const texts = recentTexts(language);
  const [state, setState] = useState<State>({ kind: 'loading' });

  useEffect(() => {
    let live = true;
    setState({ kind: 'loading' });
    void (async () => {
      const channelId = await findDirectChannel(userId, initialDmChannelId);
      if (!live) return;
      if (channelId === null) {
        setState({ kind: 'ready', channelId: 0, lists: { messages: [], calls: [] } });
        return;
      }
      const local = localItems(channelId);
      if (local) setState({ kind: 'ready', channelId, lists: local });
      try {
        const answer = await socialApi.getDirectMessageActivity(channelId);
        if (live) setState({ kind: 'ready', channelId, lists: readActivityAnswer(answer) });
      } catch (e) {
        if (!live) return;
        const code = statusCode(e);
        if (code === 403 || code === 404 || !local) setState({ kind: 'failed' });
      }
    })();
    return () => {
      live = false;
    };
  }, [userId, initialDmChannelId]);

  const when = (iso: string) => formatDate(iso, language, { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' });
  const open = (channelId: number, item: RecentItem) => {
    void openChannel(channelId, item.id);
    onOpened();
  };
  const empty = state.kind === 'ready' && state.lists.messages.length === 0 && state.lists.calls.length === 0;

  return (
    <section className="profile-card profile-recent" data-testid="profile-recent">
      <h3>{t.app.recentTitle}</h3>
      {state.kind === 'loading' && <p className="profile-recent__state">…</p>}
      {state.kind === 'failed' && <p className="profile-recent__state">{t.errors.failedToLoad}</p>}
      {empty && <p className="profile-recent__state">{t.app.recentEmpty}</p>}
      {state.kind === 'ready' &&
        state.lists.messages.map((item) => (
          <button key={`m${item.id}`} type="button" className="profile-recent__row" data-item-id={item.id} onClick={() => open(state.channelId, item)}>
            <strong>{item.user_id === viewerId ? texts.you : name}</strong>
            <span className="profile-recent__text">{messageText(item, texts)}</span>
            <time>{when(item.created_at)}</time>
          </button>
        ))}
      {state.kind === 'ready' &&
        state.lists.calls.map((item) => (
          <button key={`c${item.id}`} type="button" className="profile-recent__row is-call" data-item-id={item.id} onClick={() => open(state.channelId, item)}>
            <span aria-hidden="true">📞</span>
            <span className="profile-recent__text">{callText(item, viewerId, texts)}</span>
            <time>{when(item.created_at)}</time>
          </button>
        ))}
    </section>
  );
}
