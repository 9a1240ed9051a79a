// The friends page in place of a conversation: the header with the four tabs, the pending
// badge and the close button, and the window title while it is open.
import { useEffect, useSyncExternalStore } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { isInsideShell } from '../../shell/bridge/platform';
import { getCurrentWindow } from '../../shell/native/window';
import { openDirectChat } from '../../messaging/chatCounts';
import { usePresence } from '../presence/hooks';
import { FRIEND_REQUEST_ACTION_EVENT } from '../socialApi';
import { refreshIncomingCount, useIncomingCount } from './friendsStore';
import { FriendsView, type FriendsTab } from './FriendsView';

const BASE_TITLE = 'Tuvimo';

let open = false;
let tab: FriendsTab = 'online';
const listeners = new Set<() => void>();
const emit = () => listeners.forEach((l) => l());
const snapshot = () => (open ? tab : null);

/** Opens the page (on its last tab); the chat view or the user panel calls it. */
export function openFriendsView(): void {
  open = true;
  emit();
}

export function closeFriendsView(): void {
  if (!open) return;
  open = false;
  emit();
  void refreshIncomingCount();
}

function setTab(next: FriendsTab): void {
  tab = next;
  emit();
}

export function useFriendsView(): FriendsTab | null {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    snapshot,
    snapshot,
  );
}

/** Document and shell window titles; the shell's refusal changes nothing. */
export function setWindowTitle(title: string): void {
  document.title = title;
  if (isInsideShell()) getCurrentWindow().setTitle(title).catch(() => {});
}

export function FriendsPage({ narrow = false }: { narrow?: boolean }) {
  const t = useDictionaryText();
  const current = useFriendsView();
  const count = useIncomingCount();
  const { statuses } = usePresence();

  useEffect(() => {
    if (current === null) return undefined;
    setWindowTitle(t('app.friendsTitle'));
    return () => setWindowTitle(BASE_TITLE);
  }, [current === null]);

  if (current === null) return null;
  const tabs: [FriendsTab, string][] = [
    ['online', t('app.online')],
    ['all', t('app.all')],
    ['pending', t('app.pending')],
    ['add', t('app.addFriend')],
  ];
  return (
    <section className="friends-page" aria-label={t('app.friends')}>
      <header className="friends-page__header">
        {!narrow && <span className="friends-page__title">{t('app.friends')}</span>}
        <div className="friends-page__tabs" role="tablist">
          {tabs.map(([id, label]) => (
            <button key={id} type="button" role="tab" aria-selected={current === id} className={`friends-page__tab friends-page__tab--${id}`} onClick={() => setTab(id)}>
              {label}
              {id === 'pending' && count > 0 && <span className="friends-page__badge">{count}</span>}
            </button>
          ))}
        </div>
        {!narrow && (
          <button type="button" className="friends-page__close" title={t('app.close')} aria-label={t('app.close')} onClick={closeFriendsView}>
            ✕
          </button>
        )}
      </header>
      <FriendsView
        statuses={statuses}
        tab={current}
        setTab={setTab}
        narrow={narrow}
        openConversation={(id) => void openDirectChat(id)}
        close={closeFriendsView}
        onRequestHandled={() => window.dispatchEvent(new Event(FRIEND_REQUEST_ACTION_EVENT))}
      />
    </section>
  );
}
