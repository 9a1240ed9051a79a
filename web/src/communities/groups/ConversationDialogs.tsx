// The chat view's three small dialogs: a new conversation (a friend or an address, or a group),
// adding a member to a group (a friend, or an address with "#"), and renaming a group, which
// saves on leaving the field, on Enter and on closing.
import { useEffect, useRef, useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { ModalForm } from '../../shell/kit/ModalForm';
import { socialApi, type Friend } from '../socialApi';
import { ownUserId } from '../presence/presenceRoot';
import { checkTitle, filterFriends, isRemoteAddress, MAX_GROUP_TITLE, splitAddresses, type GroupDetail } from './groupRules';
import { groupsApi } from './groupsApi';
import type { Created } from './groupStore';

const messageOf = (error: unknown) => (error instanceof Error && error.message ? error.message : null);
const nameOf = (f: { display_name?: string | null; username?: string | null; email?: string | null }) => f.display_name || f.username || f.email || 'User';
const initials = (f: { display_name?: string | null; username?: string | null }) => (f.display_name || f.username || '?').slice(0, 2);

function useFriends(isOpen: boolean): { friends: Friend[]; loading: boolean } {
  const [friends, setFriends] = useState<Friend[]>([]);
  const [loading, setLoading] = useState(false);
  useEffect(() => {
    if (!isOpen) return;
    let stop = false;
    setLoading(true);
    socialApi
      .getFriends()
      .then((a) => !stop && setFriends(Array.isArray(a?.friends) ? a.friends : []))
      .catch(() => !stop && setFriends([]))
      .finally(() => !stop && setLoading(false));
    return () => {
      stop = true;
    };
  }, [isOpen]);
  return { friends, loading };
}

const ErrorLine = ({ text }: { text: string }) =>
  text ? (
    <p className="guild-admin-error" role="alert">
      {text}
    </p>
  ) : null;

function FriendRow({ friend, chosen, disabled, busy, onClick }: { friend: Friend; chosen?: boolean; disabled?: boolean; busy?: boolean; onClick: () => void }) {
  return (
    <li>
      <button type="button" className="group-dialog__friend" data-user-id={friend.user_id} aria-pressed={chosen} disabled={disabled} onClick={onClick}>
        {friend.avatar_url ? <img className="group-dialog__avatar" src={friend.avatar_url} alt="" /> : <span className="group-dialog__avatar">{initials(friend)}</span>}
        <span className="group-dialog__name">{nameOf(friend)}</span>
        {friend.username && <span className="group-dialog__username">@{friend.username}</span>}
        {chosen && <span className="group-dialog__check">✓</span>}
        {busy && <span className="group-dialog__busy">…</span>}
      </button>
    </li>
  );
}

export function CreateConversationDialog({ isOpen, onClose, onCompleted }: { isOpen: boolean; onClose: () => void; onCompleted: (result: Created) => void }) {
  const t = useDictionaryText();
  const { friends, loading } = useFriends(isOpen);
  const [mode, setMode] = useState<'private' | 'group'>('private');
  const [search, setSearch] = useState('');
  const [remote, setRemote] = useState('');
  const [title, setTitle] = useState('');
  const [chosen, setChosen] = useState<number | null>(null);
  const [picked, setPicked] = useState<number[]>([]);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const reset = () => {
    setMode('private');
    setSearch('');
    setRemote('');
    setTitle('');
    setChosen(null);
    setPicked([]);
    setError('');
  };
  if (!isOpen) return null;
  const close = () => {
    reset();
    onClose();
  };

  const shown = filterFriends(friends, search, ownUserId());
  const address = isRemoteAddress(search);
  const canSubmit = mode === 'private' ? chosen !== null || address : !!title.trim() && (picked.length > 0 || !!remote.trim());

  const submit = async () => {
    setError('');
    if (mode === 'private' && chosen === null && !address) return setError(t('app.selectConversationParticipant'));
    if (mode === 'group') {
      if (!title.trim()) return setError(t('app.enterGroupTitle'));
      if (picked.length === 0 && !remote.trim()) return setError(t('app.addAtLeastOneMember'));
    }
    setBusy(true);
    try {
      let result: Created;
      if (mode === 'private') {
        // An address wins over a chosen friend.
        if (address) {
          const a = await groupsApi.openDmByAddress(search.trim());
          result = { kind: 'private', userId: a.user.id, channelId: a.channel_id };
        } else {
          const a = await groupsApi.getOrCreateDMChannel(chosen!);
          result = { kind: 'private', userId: chosen!, channelId: a.channel_id };
        }
      } else {
        const a = await groupsApi.createGroupConversation({ title: title.trim(), member_ids: picked, member_addresses: splitAddresses(remote) });
        result = { kind: 'group', channelId: a.channel_id };
      }
      onCompleted(result);
      close();
    } catch (e) {
      setError(messageOf(e) ?? t('errors.failedToCreateChannel'));
    } finally {
      setBusy(false);
    }
  };

  const pickedFriends = picked.map((id) => friends.find((f) => f.user_id === id)).filter((f): f is Friend => !!f);
  return (
    <ModalForm
      title={t('app.newConversation')}
      onClose={close}
      zIndex={1000}
      footer={
        <>
          <button type="button" className="guild-admin-button" onClick={close}>
            {t('app.close')}
          </button>
          <button type="button" className="guild-admin-button is-primary" data-testid="conversation-submit" disabled={!canSubmit || busy} onClick={() => void submit()}>
            {busy ? t('common.loading') : mode === 'private' ? t('app.conversationOpen') : t('app.conversationCreate')}
          </button>
        </>
      }
    >
      <div className="group-dialog" data-testid="create-conversation">
        <div className="group-dialog__segments" role="tablist">
          {(['private', 'group'] as const).map((m) => (
            <button
              key={m}
              type="button"
              role="tab"
              aria-selected={mode === m}
              onClick={() => {
                setMode(m);
                setError('');
              }}
            >
              {m === 'private' ? t('app.privateChat') : t('app.groupChat')}
            </button>
          ))}
        </div>
        {mode === 'group' && (
          <>
            <label className="guild-admin-field">
              <span>{t('app.groupName')}</span>
              <input value={title} maxLength={MAX_GROUP_TITLE} placeholder={t('app.groupNamePlaceholder')} onChange={(e) => setTitle(e.target.value)} />
            </label>
            <label className="guild-admin-field">
              <span>{t('app.conversationRemoteMembers')}</span>
              <input value={remote} placeholder="@user#host, @friend#host" onChange={(e) => setRemote(e.target.value)} />
            </label>
          </>
        )}
        <label className="guild-admin-field">
          <span>{mode === 'private' ? t('app.conversationToLabel') : `${t('app.selectMembers')} · ${picked.length}`}</span>
          <input
            value={search}
            placeholder={mode === 'private' ? t('app.conversationFriendOrAddress') : t('app.conversationFindMember')}
            onChange={(e) => {
              setSearch(e.target.value);
              if (mode === 'private') setChosen(null);
            }}
          />
        </label>
        {mode === 'private' && search.includes('#') && <p className="modal-form-hint">{t('app.federationAddressHint')}</p>}
        {mode === 'group' && pickedFriends.length > 0 && (
          <div className="group-dialog__chips">
            {pickedFriends.map((f) => (
              <button key={f.user_id} type="button" className="group-dialog__chip" onClick={() => setPicked((p) => p.filter((x) => x !== f.user_id))}>
                {f.display_name || f.username} ×
              </button>
            ))}
          </div>
        )}
        <ErrorLine text={error} />
        {loading ? (
          <p className="group-dialog__empty">{t('common.loading')}</p>
        ) : shown.length === 0 ? (
          <div className="group-dialog__empty">
            <span aria-hidden="true">👥</span>
            <p>{mode === 'private' && search.includes('#') ? t('app.conversationOpenByAddress') : search ? t('app.conversationEmptyQuery') : t('app.conversationEmptyFriends')}</p>
            {mode === 'private' && !search && <p>{t('app.conversationAddressHint')}</p>}
          </div>
        ) : (
          <ul className="group-dialog__list">
            {shown.map((f) => (
              <FriendRow
                key={f.user_id}
                friend={f}
                chosen={mode === 'private' ? chosen === f.user_id : picked.includes(f.user_id)}
                onClick={() =>
                  mode === 'private' ? setChosen(f.user_id) : setPicked((p) => (p.includes(f.user_id) ? p.filter((x) => x !== f.user_id) : [...p, f.user_id]))
                }
              />
            ))}
          </ul>
        )}
      </div>
    </ModalForm>
  );
}

export function AddGroupMemberDialog({ isOpen, channelId, onClose, onAdded }: { isOpen: boolean; channelId: number | null; onClose: () => void; onAdded: () => void }) {
  const t = useDictionaryText();
  const [friends, setFriends] = useState<Friend[]>([]);
  const [members, setMembers] = useState<Set<number>>(new Set());
  const [loading, setLoading] = useState(false);
  const [search, setSearch] = useState('');
  const [error, setError] = useState('');
  const [running, setRunning] = useState<number | 'remote' | null>(null);

  useEffect(() => {
    if (!isOpen || channelId === null) return;
    let stop = false;
    setLoading(true);
    Promise.all([socialApi.getFriends(), groupsApi.getConversationByChannel<GroupDetail>(channelId)])
      .then(([f, g]) => {
        if (stop) return;
        setFriends(Array.isArray(f?.friends) ? f.friends : []);
        setMembers(new Set((g?.members ?? []).map((m) => m.user_id)));
      })
      .catch((e: unknown) => !stop && setError(messageOf(e) ?? t('errors.failedToLoad')))
      .finally(() => !stop && setLoading(false));
    return () => {
      stop = true;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isOpen, channelId]);

  if (!isOpen || channelId === null) return null;
  const close = () => {
    setSearch('');
    setError('');
    onClose();
  };
  const run = async (which: number | 'remote', task: () => Promise<unknown>) => {
    if (running !== null) return;
    setRunning(which);
    setError('');
    try {
      await task();
      if (typeof which === 'number') setMembers((m) => new Set([...m, which]));
      onAdded();
      close();
    } catch (e) {
      setError(messageOf(e) ?? t('errors.failedToLoad'));
    } finally {
      setRunning(null);
    }
  };
  const candidates = filterFriends(
    friends.filter((f) => !members.has(f.user_id)),
    search,
    ownUserId(),
    false,
  );
  const afterHash = search.includes('#') ? search.slice(search.indexOf('#') + 1).trim() : '';
  return (
    <ModalForm
      title={t('app.addGroupMemberTitle')}
      onClose={close}
      zIndex={1000}
      footer={
        <button type="button" className="guild-admin-button" onClick={close}>
          {t('common.close')}
        </button>
      }
    >
      <div className="group-dialog" data-testid="add-group-member">
        <input className="group-dialog__search" value={search} placeholder={t('app.searchFriends')} aria-label={t('app.searchFriends')} onChange={(e) => setSearch(e.target.value)} />
        {search.includes('#') && (
          <button
            type="button"
            className="group-dialog__friend"
            data-testid="add-remote-member"
            disabled={running !== null}
            onClick={() => void run('remote', () => groupsApi.groupAddMemberByAddress(channelId, search.trim()))}
          >
            <span className="group-dialog__avatar">{(afterHash[0] ?? '?').toUpperCase()}</span>
            <span className="group-dialog__name">{running === 'remote' ? t('common.loading') : t('app.addGroupRemoteMember')}</span>
          </button>
        )}
        <ErrorLine text={error} />
        {loading ? (
          <p className="group-dialog__empty">{t('common.loading')}</p>
        ) : candidates.length === 0 ? (
          <p className="group-dialog__empty">{t('app.noFriendsForChat')}</p>
        ) : (
          <ul className="group-dialog__list">
            {candidates.map((f) => (
              <FriendRow
                key={f.user_id}
                friend={f}
                disabled={running !== null}
                busy={running === f.user_id}
                onClick={() => void run(f.user_id, () => groupsApi.addGroupMember(channelId, f.user_id))}
              />
            ))}
          </ul>
        )}
      </div>
    </ModalForm>
  );
}

export function RenameGroupDialog({
  isOpen,
  channelId,
  initialTitle,
  onClose,
  onSaved,
}: {
  isOpen: boolean;
  channelId: number | null;
  initialTitle: string;
  onClose: () => void;
  onSaved: (channelId: number, title: string) => void;
}) {
  const t = useDictionaryText();
  const [text, setText] = useState(initialTitle);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const saved = useRef(initialTitle);
  const field = useRef<HTMLInputElement>(null);
  const inflight = useRef<Promise<void> | null>(null);
  useEffect(() => {
    if (!isOpen) return;
    setText(initialTitle);
    setError('');
    saved.current = initialTitle;
    requestAnimationFrame(() => field.current?.focus());
  }, [isOpen, initialTitle]);
  if (!isOpen || channelId === null) return null;

  // One save at a time: a close right after a blur waits for the blur's save.
  const save = async (value: string): Promise<void> => {
    while (inflight.current) await inflight.current;
    const run = saveNow(value);
    inflight.current = run;
    await run.finally(() => {
      inflight.current = null;
    });
  };
  const saveNow = async (value: string) => {
    const check = checkTitle(value);
    if (!check.ok) return setError(check.error === 'empty' ? t('app.enterGroupTitle') : t('app.groupNameMaxLength').replace('{max}', String(MAX_GROUP_TITLE)));
    if (check.title === saved.current) return setError('');
    setBusy(true);
    try {
      await groupsApi.updateGroupConversation(channelId, { title: check.title });
      saved.current = check.title;
      setError('');
      onSaved(channelId, check.title);
    } catch (e) {
      setError(messageOf(e) ?? t('errors.failedToLoad'));
    } finally {
      setBusy(false);
    }
  };
  // Closing saves the current text first, and closes whether or not that worked.
  const close = () => void save(text).finally(onClose);
  return (
    <ModalForm title={t('app.changeGroupName')} onClose={close} zIndex={1000}>
      <div className="group-dialog" data-testid="rename-group">
        <input
          ref={field}
          className="group-dialog__search"
          value={text}
          maxLength={MAX_GROUP_TITLE}
          disabled={busy}
          placeholder={t('app.groupNamePlaceholder')}
          aria-label={t('app.changeGroupName')}
          onChange={(e) => setText(e.target.value)}
          onBlur={() => void save(text)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              e.currentTarget.blur();
            }
          }}
        />
        <p className="modal-form-hint">{t('app.groupRenameAutoSave')}</p>
        <ErrorLine text={error} />
      </div>
    </ModalForm>
  );
}
