// One group conversation's panel: cover, picture, title, member count, the actions of the own
// role and the member list. Managers change the picture (through the crop editor) and the title
// in place, and manage members from a member menu.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { ContextMenu, type ContextMenuItem } from '../../shell/contextMenu';
import type { DictionaryKey } from '../../shell/i18n/dictionaries';
import { Icon } from '../../shell/kit/Icon';
import { FilePickerButton } from '../../shell/kit/FilePickerButton';
import { seams } from '../../messaging/seams';
import { openUserProfile } from '../people/peopleStore';
import { ImageCropEditor } from '../crop/ImageCropEditor';
import { openChannel } from '../../messaging/channelJump';
import { SharedContentBrowser } from '../../messaging/shared/SharedContentBrowser';
import { checkTitle, coverGradient, initialsOf, isManager, MAX_GROUP_TITLE, memberMenuEntries, pictureRefusal, type GroupDetail, type GroupMember } from './groupRules';
import { groupsApi } from './groupsApi';
import { PanelHeader } from './PanelHeader';

export interface GroupProfilePanelProps {
  channelId: number;
  fallbackTitle: string;
  fallbackAvatar: string | null;
  ownUserId: number | null;
  pinned: boolean;
  reload: number;
  onClose: () => void;
  onTogglePin: () => void;
  onCall: () => Promise<boolean>;
  onLeave: () => void;
  onDelete: () => void;
  onAddMember: () => void;
  onGroupChanged: (fields: { title: string } | { avatar_url: string }) => void;
}

const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

export function GroupProfilePanel(p: GroupProfilePanelProps) {
  const t = useDictionaryText();
  const [detail, setDetail] = useState<GroupDetail | null>(null);
  const [loading, setLoading] = useState(false);
  const [loadError, setLoadError] = useState('');
  const [uploading, setUploading] = useState(false);
  const [uploadError, setUploadError] = useState('');
  const [picture, setPicture] = useState(0);
  const [crop, setCrop] = useState<{ url: string; gif: File | null } | null>(null);
  const [editor, setEditor] = useState<{ open: boolean; text: string; error: string }>({ open: false, text: '', error: '' });
  const [menu, setMenu] = useState<{ x: number; y: number; member: GroupMember } | null>(null);
  const [more, setMore] = useState<{ x: number; y: number } | null>(null);
  const latest = useRef(0);

  const load = async (ignoreErrors = false) => {
    const ticket = ++latest.current;
    setLoading(true);
    if (!ignoreErrors) setLoadError('');
    try {
      const answer = await groupsApi.getConversationByChannel<GroupDetail>(p.channelId);
      if (ticket === latest.current) setDetail(answer);
    } catch (e) {
      if (ticket === latest.current && !ignoreErrors) setLoadError(messageOf(e, t('errors.failedToLoad')));
    } finally {
      if (ticket === latest.current) setLoading(false);
    }
  };
  useEffect(() => {
    void load();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [p.channelId, p.reload]);

  const title = detail?.conversation?.title ?? p.fallbackTitle;
  const avatar = detail?.conversation?.avatar_url ?? p.fallbackAvatar;
  const role = detail?.my_role ?? 'member';
  const manager = isManager(role);
  const members = detail?.members ?? [];
  const sharedMembers = useMemo(() => members.map((m) => ({ id: m.user_id, username: m.username, display_name: m.display_name })), [members]);
  const memberLine = members.length > 0 ? t('app.groupMemberCount').replace('{count}', String(members.length)) : loading ? t('common.loading') : '—';

  const choose = (file: File | undefined) => {
    if (!file) return;
    const refusal = pictureRefusal(file);
    setUploadError(refusal ?? '');
    if (refusal) return;
    if (file.type === 'image/gif') {
      setCrop({ url: URL.createObjectURL(file), gif: file });
      return;
    }
    const reader = new FileReader();
    reader.onload = () => typeof reader.result === 'string' && setCrop({ url: reader.result, gif: null });
    reader.onerror = () => setUploadError(t('errors.failedToLoad'));
    reader.readAsDataURL(file);
  };

  const dropCrop = () => {
    if (crop?.gif) URL.revokeObjectURL(crop.url);
    setCrop(null);
  };

  const upload = async (image: Blob) => {
    dropCrop();
    const gif = image.type === 'image/gif';
    const file = new File([image], `group-avatar.${gif ? 'gif' : 'png'}`, { type: gif ? 'image/gif' : 'image/png' });
    setUploading(true);
    setUploadError('');
    try {
      const uploaded = await seams().uploadAttachment(file, { category: 'avatar', compress: false });
      if (!uploaded.s3_url) throw new Error(t('errors.failedToLoad'));
      await groupsApi.updateGroupConversation(p.channelId, { avatar_url: uploaded.s3_url });
      p.onGroupChanged({ avatar_url: uploaded.s3_url });
      setPicture((n) => n + 1);
      await load(true);
    } catch (e) {
      setUploadError(messageOf(e, t('errors.failedToLoad')));
    } finally {
      setUploading(false);
    }
  };

  const saveTitle = async (leaving: boolean) => {
    const check = checkTitle(editor.text);
    if (!check.ok) {
      setEditor((e) => ({ ...e, error: check.error === 'empty' ? t('app.enterGroupTitle') : t('app.groupNameMaxLength').replace('{max}', String(MAX_GROUP_TITLE)) }));
      return;
    }
    if (check.title === title) {
      if (leaving) setEditor({ open: false, text: title, error: '' });
      return;
    }
    try {
      await groupsApi.updateGroupConversation(p.channelId, { title: check.title });
      p.onGroupChanged({ title: check.title });
      await load(true);
      if (leaving) setEditor({ open: false, text: check.title, error: '' });
    } catch (e) {
      setEditor((x) => ({ ...x, error: messageOf(e, t('errors.failedToLoad')) }));
    }
  };

  const memberAction = async (id: string, member: GroupMember) => {
    try {
      if (id === 'profile') {
        setMenu(null);
        openUserProfile({ userId: member.user_id, initialData: { username: member.username, display_name: member.display_name, avatar_url: member.avatar_url } });
        return;
      }
      if (id === 'promote' || id === 'demote') await groupsApi.setGroupMemberRole(p.channelId, member.user_id, id === 'promote' ? 'admin' : 'member');
      if (id === 'remove') await groupsApi.leaveGroupConversation(p.channelId, member.user_id);
      await load(true);
      setMenu(null);
    } catch {
      // the list stays as it was
    }
  };

  const call = async () => {
    if (await p.onCall()) p.onClose();
  };
  const pinLabel = p.pinned ? t('app.unpinGroupChat') : t('app.pinGroupChat');
  const moreItems: ContextMenuItem[] = [
    { id: 'pin', label: pinLabel, onClick: p.onTogglePin },
    { id: 'call', label: t('app.call'), onClick: () => void call() },
    ...(manager ? [{ id: 'add-member', label: t('app.addGroupMember'), onClick: p.onAddMember }] : []),
    role === 'owner' ? { id: 'delete', label: t('app.deleteGroup'), dangerous: true, onClick: p.onDelete } : { id: 'leave', label: t('app.leaveGroup'), dangerous: true, onClick: p.onLeave },
  ];

  const pictureFace = (
    <>
      {avatar ? <img src={`${avatar}${picture ? `${avatar.includes('?') ? '&' : '?'}v=${picture}` : ''}`} alt="" /> : <Icon name="group" size={40} />}
      {uploading && <span className="group-panel__picture-busy">…</span>}
    </>
  );

  return (
    <div className="group-panel__overlay" role="presentation" onMouseDown={(e) => e.target === e.currentTarget && p.onClose()}>
      <aside className="group-panel" role="dialog" aria-label={title} data-testid="group-profile" data-channel-id={p.channelId} data-role={role}>
        <PanelHeader title={title} onClose={p.onClose} moreTestId="group-more" onMore={setMore} />
        <div className="group-panel__cover" style={{ background: coverGradient(title) }} />
        {manager ? (
          <FilePickerButton
            className="group-panel__picture"
            title={t('app.changeGroupAvatar')}
            accept="image/jpeg,image/png,image/gif"
            disabled={uploading}
            data-testid="group-picture"
            inputTestId="group-picture-input"
            onFiles={(files) => choose(files[0])}
          >
            {pictureFace}
          </FilePickerButton>
        ) : (
          <button type="button" className="group-panel__picture" disabled={uploading} data-testid="group-picture">
            {pictureFace}
          </button>
        )}
        {manager && editor.open ? (
          <div className="group-panel__title-editor">
            <input
              autoFocus
              value={editor.text}
              maxLength={MAX_GROUP_TITLE}
              placeholder={t('app.groupNamePlaceholder')}
              aria-label={t('app.changeGroupName')}
              onChange={(e) => setEditor((x) => ({ ...x, text: e.target.value }))}
              onBlur={() => void saveTitle(true)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') e.currentTarget.blur();
                if (e.key === 'Escape') {
                  e.stopPropagation();
                  setEditor({ open: false, text: title, error: '' });
                }
              }}
            />
            <p className="modal-form-hint">{t('app.groupRenameAutoSave')}</p>
            {editor.error && <p className="guild-admin-error">{editor.error}</p>}
          </div>
        ) : manager ? (
          <button type="button" className="group-panel__title" title={t('app.changeGroupName')} onClick={() => setEditor({ open: true, text: title, error: '' })}>
            {title}
          </button>
        ) : (
          <h2 className="group-panel__title">{title}</h2>
        )}
        <p className="group-panel__count">{memberLine}</p>
        {loadError && <p className="guild-admin-error">{loadError}</p>}
        {uploadError && (
          <p className="guild-admin-error" data-testid="group-upload-error">
            {uploadError}
          </p>
        )}
        <div className="group-panel__actions">
          <button type="button" onClick={p.onTogglePin}>
            {pinLabel}
          </button>
          <button type="button" onClick={() => void call()}>
            {t('app.call')}
          </button>
          {manager && (
            <button type="button" onClick={p.onAddMember}>
              {t('app.addGroupMember')}
            </button>
          )}
        </div>
        <button type="button" className="group-panel__danger" onClick={role === 'owner' ? p.onDelete : p.onLeave}>
          {role === 'owner' ? t('app.deleteGroup') : t('app.leaveGroup')}
        </button>
        <div className="group-panel__shared">
          <SharedContentBrowser
            kind="channel"
            id={p.channelId}
            onOpen={(messageId) => void openChannel(p.channelId, messageId)}
            members={sharedMembers}
            membersLabel={t('app.members')}
            defaultTab="members"
            profileFrame
            memberContent={
              <>
                <h3 className="group-panel__members-title">{t('app.members')}</h3>
                <ul className="group-panel__members">
                  {members.map((m) => (
                    <li key={m.user_id}>
                      <button
                        type="button"
                        className="group-panel__member"
                        data-user-id={m.user_id}
                        onClick={() => void memberAction('profile', m)}
                        onContextMenu={(e) => {
                          e.preventDefault();
                          setMenu({ x: e.clientX, y: e.clientY, member: m });
                        }}
                      >
                        {m.avatar_url ? <img className="group-dialog__avatar" src={m.avatar_url} alt="" /> : <span className="group-dialog__avatar">{initialsOf(m)}</span>}
                        <span className="group-dialog__name">{m.display_name || m.username || t('app.userFallback')}</span>
                        {m.role !== 'member' && <span className="group-panel__badge">{m.role === 'owner' ? t('app.groupOwner') : t('app.groupAdmin')}</span>}
                      </button>
                    </li>
                  ))}
                </ul>
              </>
            }
          />
        </div>
      </aside>
      {more && <ContextMenu x={more.x} y={more.y} items={moreItems} onClose={() => setMore(null)} />}
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          items={memberMenuEntries(role, menu.member, p.ownUserId).map((e) => ({
            id: e.id,
            label: t(e.label as DictionaryKey),
            dangerous: e.dangerous,
            keepOpen: e.id !== 'profile',
            onClick: () => void memberAction(e.id, menu.member),
          }))}
          onClose={() => setMenu(null)}
        />
      )}
      {crop && <ImageCropEditor imageUrl={crop.url} category="avatar" animatedSource={crop.gif} onResult={(b) => void upload(b)} onError={(m) => (dropCrop(), setUploadError(m))} onCancel={dropCrop} />}
    </div>
  );
}
