// The profile window: one user's profile loaded on demand, with the hero (banner or the avatar's
// colours), identity, the actions on another user (message, call, friendship, the "more" menu
// with block and report), and for the own window the status menu, the custom status editor and
// the about text; inside a guild the roles card, and for another user the recent messages and
// calls. A floating window on wide screens, a full page on narrow ones and in the mobile shell.
// Answers for another user, or older than a newer presence event, are dropped.
import { useCallback, useEffect, useRef, useState, type CSSProperties } from 'react';
import { api, buildSlugInviteUrl } from '../../shell/api/api';
import { guildApi } from '../api';
import { useDictionaryText } from '../../shell/api/deps';
import { getCachedFriendshipStatus, getCachedProfile, getCachedUserProfile } from '../../shell/api/snapshotCache';
import { invokeCommand } from '../../shell/bridge/invoke';
import { isAndroidShell, isInsideShell } from '../../shell/bridge/platform';
import { useDeveloperMode } from '../../shell/hosting/developerMode';
import { useMediaQuery } from '../../shell/welcome/viewport';
import { EmojiValue } from '../../shell/contextMenu/EmojiValue';
import { openExternalUrl } from '../../shell/external/openExternalUrl';
import { formatTranslation, translate } from '../../shell/i18n';
import { ContextMenu, type ContextMenuItem } from '../../shell/contextMenu';
import { DialogOverlay } from '../../shell/kit/Dialog';
import { StatusAvatar } from '../../shell/kit/StatusAvatar';
import { openDirectChat } from '../../messaging/chatCounts';
import { EmojiPicker } from '../../messaging/expressions/EmojiPicker';
import { parseMarkup } from '../../messaging/markup';
import { ChatMarkdownRenderer } from '../../messaging/render/ChatMarkdownRenderer';
import { rightsFor } from '../guildMembers';
import { copyText } from '../publics/publicLinks';
import type { PublishedActivity } from '../activity/activityClient';
import { activityLine, formatActivityElapsed } from '../members/memberList';
import { openReport, peopleActions, type ProfileRequest, type RolesRefresh } from '../people/peopleStore';
import { formatLastSeen } from '../presence/lastSeen';
import { STATUSES, isStatus, setCurrentUserStatus, type Status } from '../presence/ownStatus';
import { ownUserId, STATUS_UPDATED_EVENT } from '../presence/presenceRoot';
import { WS_STATUS_EVENT } from '../presence/presenceStore';
import { FRIEND_REQUEST_ACTION_EVENT, socialApi, type FriendshipState } from '../socialApi';
import { mayCallUser } from './callRule';
import { ProfileRoles, readRoles, type ProfileRole } from './ProfileRoles';
import { RecentItems } from './RecentItems';
import { cssUrl, bannerColoursFromId, bannerColoursFromPixels, coverColourFromPixels, estimateTrack, formatTrackTime, orderActivities, positionAt, readProfileAnswer, trackLinks, type ProfileData, type TrackEstimate } from './profileView';
import './profiles.css';
import { ActivityIcon } from '../activity/ActivityIcon';
import { BotBadge } from '../members/BotBadge';
import { isRecord } from '../../shell/core/isRecord';

type Json = Record<string, unknown>;
const statusCode = (e: unknown) => (isRecord(e) && typeof e.status === 'number' ? e.status : 0);
const message = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);
const FRIENDSHIPS = new Set<string>(['none', 'pending_outgoing', 'pending_incoming', 'friends']);
export const STATUS_PICKER_ID = 'profile-status-emoji';
export const ABOUT_SAVE_DELAY_MS = 1500;
export const ABOUT_LEAVE_DELAY_MS = 200;
export const CUSTOM_LEAVE_DELAY_MS = 300;
const insidePicker = (target: EventTarget | null) => target instanceof Element && !!target.closest(`.emoji-picker-panel, #${STATUS_PICKER_ID}`);

/** What a picture's pixels give, drawn at size × size; read once per address (failures give none). */
function usePictureReading<T>(url: string | null, size: number, read: (pixels: ArrayLike<number>) => T | null): T | null {
  const [value, setValue] = useState<T | null>(null);
  useEffect(() => {
    setValue(null);
    if (!url || typeof Image === 'undefined') return undefined;
    let live = true;
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.onload = () => {
      try {
        const canvas = document.createElement('canvas');
        canvas.width = size;
        canvas.height = size;
        const ctx = canvas.getContext('2d');
        if (!ctx) return;
        ctx.drawImage(img, 0, 0, size, size);
        const found = read(ctx.getImageData(0, 0, size, size).data);
        if (live && found) setValue(found);
      } catch {
        // a tainted or broken picture gives nothing
      }
    };
    img.src = url;
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [url, size]);
  return value;
}

/** The avatar's two gradient colours; without them the id's colours stay. */
const useAvatarColours = (url: string | null) => usePictureReading(url, 32, bannerColoursFromPixels);

/** The player card tinted with its cover's colour. */
function tintStyle(tint: [number, number, number] | null): CSSProperties | undefined {
  if (!tint) return undefined;
  const c = (alpha: number) => `rgba(${tint[0]}, ${tint[1]}, ${tint[2]}, ${alpha})`;
  return { background: `radial-gradient(circle at 0% 0%, ${c(0.3)}, transparent 70%), ${c(0.16)}`, borderColor: c(0.45), boxShadow: `0 4px 18px ${c(0.18)}` };
}

function ActivityCard({ activities }: { activities: PublishedActivity[] }) {
  const t = useDictionaryText();
  const { ordered, featured } = orderActivities(activities);
  const [estimate, setEstimate] = useState<TrackEstimate | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const [opening, setOpening] = useState(false);
  const tint = usePictureReading(featured?.cover || null, 24, coverColourFromPixels);
  useEffect(() => setEstimate((prev) => estimateTrack(activities, Date.now(), prev)), [activities]);
  useEffect(() => {
    if (!estimate || estimate.paused) return undefined;
    const timer = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, [estimate]);

  const open = async (a: PublishedActivity) => {
    setOpening(true);
    const links = trackLinks(a.name, a.artist, a.track_title);
    try {
      for (const link of links.app) {
        try {
          if (isInsideShell()) {
            await invokeCommand('open_protocol_url_command', { protocol_url: link, protocolUrl: link });
            return;
          }
        } catch {
          // the shell opens only web addresses: try the next way
        }
      }
      await openExternalUrl(links.web);
    } finally {
      setOpening(false);
    }
  };

  const labels = { playing: t('status.playing'), listening: t('status.listening') };
  return (
    <section className="profile-card" data-testid="profile-activity">
      <h3>{t('status.activityLabel')}</h3>
      {ordered.map((a, i) => {
        if (a === featured) {
          const position = estimate ? positionAt(estimate, now) : (a.position_sec ?? 0);
          const duration = a.duration_sec ?? 0;
          return (
            <button key={i} type="button" className={`profile-player${opening ? ' is-opening' : ''}`} style={tintStyle(tint)} onClick={() => void open(a)}>
              {a.cover ? <img src={a.cover} alt="" /> : <ActivityIcon icon={a.icon} className="profile-player__icon" />}
              <span className="profile-player__text">
                <strong>{a.track_title || a.name}</strong>
                {a.artist ? <span>{a.artist}</span> : null}
                <span>
                  {a.icon ? <ActivityIcon icon={a.icon} className="profile-card__activity-icon" /> : null} {t('status.listening')}: {a.name}
                </span>
                {duration > 0 ? (
                  <span className="profile-player__bar">
                    <progress max={duration} value={Math.min(position, duration)} />
                    <span data-testid="track-time">
                      {formatTrackTime(position)} / {formatTrackTime(duration)}
                    </span>
                  </span>
                ) : position > 0 ? (
                  <span data-testid="track-time">{formatTrackTime(position)}</span>
                ) : null}
              </span>
            </button>
          );
        }
        const line = activityLine(a, labels);
        const started = typeof a.started_at === 'number' && a.started_at > 0 && a.type === 'playing';
        return (
          <div key={i} className="profile-card__line">
            {line && <ActivityIcon icon={line.icon} className="profile-card__activity-icon" />} {line?.label} {a.name}
            {started ? ` · ${formatActivityElapsed(a.started_at as number)}` : ''}
          </div>
        );
      })}
    </section>
  );
}

interface Loaded {
  data: ProfileData | null;
  error: string;
  friendship: FriendshipState;
  requestId: number | null;
  presence: string | null;
  roles: ProfileRole[];
  /** The viewer's highest role priority in the guild (own window only). */
  ownLimit: number | null;
}

export default function UserProfileModal({ request, rolesRefresh = null, onClose }: { request: ProfileRequest; rolesRefresh?: RolesRefresh | null; onClose: () => void }) {
  const t = useDictionaryText();
  const viewer = ownUserId();
  const own = viewer !== null && viewer === request.userId;
  const cached = own ? getCachedProfile() : getCachedUserProfile(request.userId);
  const cachedFriendship = own ? null : (getCachedFriendshipStatus(request.userId) as { status?: string; request_id?: number } | null);
  const initialStatus = request.initialActivities && request.initialActivities.length > 0 ? 'online' : null;
  const [s, setS] = useState<Loaded>(() => ({
    data: cached ? readProfileAnswer(cached) : null,
    error: '',
    friendship: FRIENDSHIPS.has(String(cachedFriendship?.status)) ? (cachedFriendship?.status as FriendshipState) : 'none',
    requestId: typeof cachedFriendship?.request_id === 'number' ? cachedFriendship.request_id : null,
    presence: request.initialPresence ?? initialStatus,
    roles: request.initialRoles ?? [],
    ownLimit: null,
  }));
  const [loaded, setLoaded] = useState(!!cached);
  const [blocked, setBlocked] = useState<boolean | null>(null);
  const [working, setWorking] = useState(false);
  const [more, setMore] = useState<{ x: number; y: number } | null>(null);
  const [statusMenu, setStatusMenu] = useState(false);
  const [statusError, setStatusError] = useState('');
  const [ownStatus, setOwnStatus] = useState<Status | null>(null);
  const [custom, setCustom] = useState<{ editing: boolean; text: string; emoji: string; error: string; saving: boolean }>({ editing: false, text: '', emoji: '', error: '', saving: false });
  const [about, setAbout] = useState<{ editing: boolean; text: string; error: string }>({ editing: false, text: '', error: '' });
  const [pickerOpen, setPickerOpen] = useState(false);
  const [rolesMenu, setRolesMenu] = useState<{ x: number; y: number } | null>(null);
  const [copied, setCopied] = useState(false);
  const developerMode = useDeveloperMode();
  const narrow = useMediaQuery('(max-width: 720px)');
  const fullPage = request.fullPage ?? (isAndroidShell() || narrow);
  const aboutTimer = useRef<number | undefined>(undefined);
  const aboutSaving = useRef(false);
  const customLeaveTimer = useRef<number | undefined>(undefined);
  const editorBox = useRef<HTMLDivElement>(null);
  const aboutRef = useRef(about);
  aboutRef.current = about;
  const pickerOpenRef = useRef(pickerOpen);
  pickerOpenRef.current = pickerOpen;
  const presenceStamp = useRef(0);
  const requestStamp = useRef(0);
  const saveChain = useRef<Promise<boolean>>(Promise.resolve(true));
  const inFlightSave = useRef<Promise<boolean> | null>(null);
  const customRef = useRef(custom);
  customRef.current = custom;
  const dataRef = useRef(s.data);
  dataRef.current = s.data;

  const patch = (p: Partial<Loaded>) => setS((prev) => ({ ...prev, ...p }));
  const stillShown = () => {
    const stamp = requestStamp.current;
    return () => requestStamp.current === stamp;
  };

  // The member's roles in the guild (and in the own window the viewer's rank); errors are ignored.
  const loadMember = (guildId: number, current: () => boolean, fresh = false) => {
    guildApi
      .getGuildMember<Json>(guildId, request.userId, fresh ? { requireFresh: true } : undefined)
      .then((r: Json) => {
        const member = isRecord(r?.member) ? r.member : r;
        if (!current() || !isRecord(member)) return;
        const next: Partial<Loaded> = {};
        if (Array.isArray(member.roles)) next.roles = readRoles(member.roles);
        if (own && typeof member.max_role_priority === 'number') next.ownLimit = member.max_role_priority;
        patch(next);
      })
      .catch(() => {});
  };

  // Loading: presence, the guild roles, the friendship and the profile; older answers are dropped.
  useEffect(() => {
    const stamp = ++requestStamp.current;
    const current = () => requestStamp.current === stamp;
    const userId = request.userId;
    const presenceAt = presenceStamp.current;
    api
      .getUsersOnlineStatus<{ status?: Json }>([userId])
      .then((r) => {
        if (!current() || presenceStamp.current !== presenceAt) return;
        const value = isRecord(r?.status) ? r.status[String(userId)] : undefined;
        patch({ presence: typeof value === 'string' && isStatus(value) ? value : 'invisible' });
      })
      .catch(() => {});
    if (request.guildId) loadMember(request.guildId, current);
    const profile = api.getUserProfile(userId);
    const friendship = own ? Promise.resolve(null) : socialApi.getFriendshipStatus(userId).catch(() => null);
    Promise.all([profile, friendship])
      .then(([answer, f]) => {
        if (!current()) return;
        const data = readProfileAnswer(answer);
        if (customRef.current.editing && dataRef.current) data.status = { ...data.status, custom_text: dataRef.current.status.custom_text, custom_emoji: dataRef.current.status.custom_emoji };
        const next: Partial<Loaded> = { data, error: '' };
        if (f && FRIENDSHIPS.has(String(f.status))) {
          next.friendship = f.status;
          next.requestId = typeof f.request_id === 'number' ? f.request_id : null;
        }
        patch(next);
        if (own && isStatus(data.status.status)) setOwnStatus(data.status.status as Status);
        setLoaded(true);
      })
      .catch((e: unknown) => {
        if (!current()) return;
        const code = statusCode(e);
        if (code === 401 || code === 403 || code === 404) patch({ data: null, presence: null, error: message(e, t('errors.failedToLoad')) });
        else patch({ error: message(e, t('errors.failedToLoad')) });
        setLoaded(true);
      });
    return () => {
      requestStamp.current += 1;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [request.userId, request.guildId]);

  // Roles changed elsewhere for this member of this guild: read them again, fresh.
  const refreshCounter = rolesRefresh && rolesRefresh.userId === request.userId && rolesRefresh.guildId === request.guildId ? rolesRefresh.counter : 0;
  useEffect(() => {
    if (!refreshCounter || !request.guildId) return;
    const stamp = requestStamp.current;
    loadMember(request.guildId, () => requestStamp.current === stamp, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [refreshCounter]);

  // Live presence for this user.
  useEffect(() => {
    const onStatus = (e: Event) => {
      const d = (e as CustomEvent).detail;
      if (!isRecord(d) || String(d.user_id) !== String(request.userId)) return;
      presenceStamp.current += 1;
      setS((prev) => {
        const next = { ...prev };
        if (typeof d.status === 'string') next.presence = d.status;
        if (prev.data) {
          const status = { ...prev.data.status };
          if (typeof d.status === 'string') status.status = d.status;
          if (!customRef.current.editing) {
            if ('custom_text' in d) status.custom_text = typeof d.custom_text === 'string' ? d.custom_text : null;
            if ('custom_emoji' in d) status.custom_emoji = typeof d.custom_emoji === 'string' ? d.custom_emoji : null;
          }
          if (Array.isArray(d.activities)) status.activities = d.activities as PublishedActivity[];
          const profile = typeof d.last_seen === 'string' ? { ...prev.data.profile, last_seen: d.last_seen } : prev.data.profile;
          next.data = { ...prev.data, status, profile };
        }
        return next;
      });
      if (own && typeof d.status === 'string' && isStatus(d.status)) setOwnStatus(d.status);
    };
    window.addEventListener(WS_STATUS_EVENT, onStatus);
    return () => window.removeEventListener(WS_STATUS_EVENT, onStatus);
  }, [request.userId, own]);

  const data = s.data;
  const mayCall = !own && blocked !== true && mayCallUser(data ? { profile: data.profile } : null, s.friendship);
  const name = data?.user.display_name || data?.profile.display_name || request.initialData?.display_name || request.initialData?.username || translate().app.userFallback;
  const avatar = data?.profile.avatar_url || request.initialData?.avatar_url || null;
  const username = data?.user.username ?? request.initialData?.username ?? null;
  const avatarColours = useAvatarColours(data?.profile.banner_url ? null : avatar);
  const shownPresence = own ? (ownStatus ?? s.presence) : s.presence;

  // Saves the custom status; one at a time, the next waits for the one before.
  const saveCustom = useCallback((): Promise<boolean> => {
    const run = async () => {
      const c = customRef.current;
      const saved = dataRef.current?.status;
      if (!c.editing || !saved) return true;
      const text = c.text.trim() || null;
      const emoji = c.emoji.trim() || null;
      if (text === saved.custom_text && emoji === saved.custom_emoji) {
        setCustom((x) => ({ ...x, editing: false }));
        return true;
      }
      setCustom((x) => ({ ...x, saving: true, error: '' }));
      try {
        await socialApi.updateStatus({ custom_text: text, custom_emoji: emoji });
        setS((prev) => (prev.data ? { ...prev, data: { ...prev.data, status: { ...prev.data.status, custom_text: text, custom_emoji: emoji } } } : prev));
        window.dispatchEvent(new CustomEvent(STATUS_UPDATED_EVENT, { detail: { status: ownStatus, custom_text: text, custom_emoji: emoji } }));
        customRef.current = { ...customRef.current, editing: false };
        setCustom((x) => ({ ...x, editing: false, saving: false }));
        return true;
      } catch (e) {
        setCustom((x) => ({ ...x, saving: false, error: message(e, t('errors.failedToSave')) }));
        return false;
      }
    };
    const next = saveChain.current.then(run, run);
    saveChain.current = next;
    inFlightSave.current = next;
    void next.finally(() => {
      if (inFlightSave.current === next) inFlightSave.current = null;
    });
    return next;
  }, [ownStatus, t]);

  // Closing waits for the custom status: a save under way, else a new one; a failure keeps it open.
  const close = useCallback(async () => {
    window.clearTimeout(customLeaveTimer.current);
    const pending = inFlightSave.current;
    const ok = pending ? await pending : customRef.current.editing ? await saveCustom() : true;
    if (!ok || (pending && customRef.current.editing && !(await saveCustom()))) return;
    onClose();
  }, [saveCustom, onClose]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || more || statusMenu || rolesMenu) return;
      if (pickerOpenRef.current) {
        setPickerOpen(false);
        return;
      }
      if (customRef.current.editing) return;
      const topModal = [...document.querySelectorAll<HTMLElement>('[aria-modal="true"]')].pop();
      if (topModal && !topModal.contains(document.querySelector('.profile-window'))) return;
      void close();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [close, more, statusMenu, rolesMenu]);

  // A press outside the custom status editor and its picker saves it; so does the about text's.
  useEffect(() => {
    if (!custom.editing && !about.editing) return undefined;
    // Presses outside the window or on its close button close it, which saves by itself.
    const onPress = (e: MouseEvent) => {
      const target = e.target instanceof Element ? e.target : null;
      if (!target || insidePicker(target) || !target.closest('.profile-window') || target.closest('.profile-hero__close')) return;
      if (customRef.current.editing && !editorBox.current?.contains(target)) void saveCustom();
      if (aboutRef.current.editing && !target.closest('[data-testid="profile-about"] textarea')) void saveAbout();
    };
    document.addEventListener('mousedown', onPress, true);
    return () => document.removeEventListener('mousedown', onPress, true);
  }, [custom.editing, about.editing, saveCustom]);

  useEffect(
    () => () => {
      window.clearTimeout(aboutTimer.current);
      window.clearTimeout(customLeaveTimer.current);
    },
    [],
  );

  const chooseStatus = async (next: Status) => {
    setStatusMenu(false);
    const before = ownStatus;
    if (next === before) return;
    setOwnStatus(next);
    setStatusError('');
    try {
      await socialApi.updateStatus({ status: next });
      setCurrentUserStatus(next);
      setS((prev) =>
        prev.data
          ? { ...prev, data: { ...prev.data, profile: next === 'invisible' ? { ...prev.data.profile, last_seen: new Date().toISOString() } : prev.data.profile, status: { ...prev.data.status, status: next } } }
          : prev,
      );
      window.dispatchEvent(new CustomEvent(STATUS_UPDATED_EVENT, { detail: { status: next } }));
    } catch (e) {
      setOwnStatus(before);
      setStatusError(message(e, t('errors.failedToSave')));
    }
  };

  const friendshipAction = async () => {
    if (working) return;
    setWorking(true);
    try {
      if (s.friendship === 'none') {
        const answer = (await socialApi.sendFriendRequest({ user_id: request.userId })) as Json | null;
        const req = isRecord(answer?.request) ? answer.request : null;
        patch({ friendship: 'pending_outgoing', requestId: typeof req?.id === 'number' ? req.id : null });
      } else if (s.friendship === 'pending_outgoing' && s.requestId !== null) {
        await socialApi.cancelFriendRequest(s.requestId);
        patch({ friendship: 'none', requestId: null });
      } else if (s.friendship === 'pending_incoming' && s.requestId !== null) {
        await socialApi.acceptFriendRequest(s.requestId);
        patch({ friendship: 'friends', requestId: null });
      } else if (s.friendship === 'friends') {
        await socialApi.removeFriend(request.userId);
        patch({ friendship: 'none' });
      }
      window.dispatchEvent(new Event(FRIEND_REQUEST_ACTION_EVENT));
    } catch (e) {
      patch({ error: message(e, t('errors.connectionError')) });
    } finally {
      setWorking(false);
    }
  };

  const friendshipLabel = { none: t('app.addFriend'), pending_outgoing: t('app.cancelRequest'), pending_incoming: t('app.acceptRequest'), friends: t('app.removeFriend') }[s.friendship];
  const friendshipDisabled = working || ((s.friendship === 'pending_outgoing' || s.friendship === 'pending_incoming') && s.requestId === null);

  const openMore = async (x: number, y: number) => {
    setMore({ x: x - 210, y: y + 6 });
    if (own) return;
    try {
      const r = await socialApi.checkBlock(request.userId);
      setBlocked(r?.direction === 'i_blocked');
    } catch {
      // the block item waits for a known state
    }
  };
  const guildId = request.guildId ?? null;
  const canAssign = guildId !== null && rightsFor(guildId).manageRoles;
  const moreItems: ContextMenuItem[] = [];
  if (own) moreItems.push({ id: 'edit-profile', label: t('app.editProfile'), onClick: () => (window.dispatchEvent(new Event('tuvimoOpenSettings')), onClose()) });
  if (developerMode) moreItems.push({ id: 'copy-id', label: t('app.copyId'), onClick: () => void copyText(String(request.userId)) });
  if (!own && data) {
    if (blocked !== true) moreItems.push({ id: 'message', label: t('app.writeDM'), onClick: () => void openDirectChat(request.userId).then(onClose) });
    if (blocked !== true && mayCall && peopleActions().startCall) moreItems.push({ id: 'call', label: t('app.call'), onClick: () => (peopleActions().startCall?.(request.userId), onClose()) });
    if (blocked !== true) moreItems.push({ id: 'friend', label: friendshipLabel, disabled: friendshipDisabled, dangerous: s.friendship === 'friends', onClick: () => void friendshipAction() });
  }
  if (canAssign) moreItems.push({ id: 'roles', label: t('app.changeRoles'), onClick: () => setRolesMenu(more ?? { x: 16, y: 16 }) });
  if (!own && blocked !== null) {
    moreItems.push(
      blocked
        ? { id: 'unblock', label: t('app.unblock'), onClick: () => void socialApi.unblockUser(request.userId).then(() => setBlocked(false), (e: unknown) => patch({ error: message(e, t('errors.connectionError')) })) }
        : {
            id: 'block',
            label: t('app.block'),
            dangerous: true,
            onClick: () =>
              void socialApi.blockUser(request.userId).then(
                () => {
                  setBlocked(true);
                  patch({ friendship: 'none', requestId: null });
                  window.dispatchEvent(new Event(FRIEND_REQUEST_ACTION_EVENT));
                },
                (e: unknown) => patch({ error: message(e, t('errors.connectionError')) }),
              ),
          },
    );
  }
  if (!own) moreItems.push({ id: 'report', label: t('reports.reportUser'), onClick: () => (onClose(), openReport({ type: 'user', id: request.userId, label: name })) });

  const colours = avatar ? avatarColours : bannerColoursFromId(request.userId);
  const bannerStyle: CSSProperties = data?.profile.banner_url
    ? { backgroundImage: cssUrl(data.profile.banner_url) }
    : colours
      ? { backgroundImage: `linear-gradient(135deg, ${colours[0]}, ${colours[1]})` }
      : {};
  const lastSeenText = formatLastSeen(data?.profile.last_seen ?? null, shownPresence, data?.profile.last_seen_privacy ?? 'everyone');
  const status = data?.status;
  const showCustom = !!data && (own || !!status?.custom_text || !!status?.custom_emoji);
  const showActivities = !!shownPresence && shownPresence !== 'invisible' && (status?.activities.length ?? 0) > 0;

  const copyLink = async (user: string) => {
    let link: string;
    try {
      link = data?.user.host_login ? buildSlugInviteUrl(user, data.user.host_login) : buildSlugInviteUrl(user);
    } catch {
      return;
    }
    if (!(await copyText(link))) return;
    setCopied(true);
    window.setTimeout(() => setCopied(false), 2000);
  };

  const scheduleAbout = (ms: number) => {
    window.clearTimeout(aboutTimer.current);
    aboutTimer.current = window.setTimeout(() => void saveAbout(), ms);
  };
  // One save at a time: a press outside, then the leave timer, send the text once.
  const saveAbout = async () => {
    window.clearTimeout(aboutTimer.current);
    const a = aboutRef.current;
    if (!a.editing || aboutSaving.current) return;
    const text = a.text;
    if ((text.trim() || null) === (dataRef.current?.profile.about_me ?? null)) {
      setAbout((x) => ({ ...x, editing: false, error: '' }));
      return;
    }
    aboutSaving.current = true;
    try {
      const answer = await api.updateProfile({ about_me: text.trim() || null });
      const fresh = readProfileAnswer(answer);
      setS((prev) => (prev.data ? { ...prev, data: { ...prev.data, profile: { ...prev.data.profile, about_me: fresh.profile.about_me } } } : prev));
      if (dataRef.current) dataRef.current = { ...dataRef.current, profile: { ...dataRef.current.profile, about_me: fresh.profile.about_me } };
      // Typed on while it was sent: the rest goes with the next save.
      if (aboutRef.current.text === text) {
        aboutRef.current = { ...aboutRef.current, editing: false };
        setAbout((a) => ({ ...a, editing: false, error: '' }));
      } else scheduleAbout(ABOUT_LEAVE_DELAY_MS);
    } catch (e) {
      setAbout((a) => ({ ...a, error: message(e, t('errors.failedToSave')) }));
    } finally {
      aboutSaving.current = false;
    }
  };

  return (
    <DialogOverlay
      role="dialog"
      ariaModal
      ariaLabel={name}
      isAnimating
      className={fullPage ? 'profile-overlay--full' : ''}
      zIndex={10003}
      onMouseDown={(e) => !fullPage && e.target === e.currentTarget && void close()}
      onAndroidBack={() => (pickerOpenRef.current ? setPickerOpen(false) : void close())}
    >
      <div className={`profile-window${fullPage ? ' profile-window--full' : ''}`} data-testid="profile-window" data-user-id={request.userId} data-full-page={fullPage || undefined}>
        <div className={`profile-hero${!loaded ? ' is-loading' : ''}`} style={bannerStyle}>
          <button type="button" className="profile-hero__close" aria-label={t('common.close')} onClick={() => void close()}>
            ×
          </button>
          {moreItems.length > 0 && (
            <button type="button" className="profile-hero__more" aria-label="…" aria-haspopup="menu" onClick={(e) => void openMore(e.currentTarget.getBoundingClientRect().right, e.currentTarget.getBoundingClientRect().bottom)}>
              ⋯
            </button>
          )}
          <div
            className="profile-hero__avatar"
            title={data ? lastSeenText : undefined}
            onPointerEnter={(e) => own && e.pointerType === 'mouse' && setStatusMenu(true)}
            onPointerUp={(e) => own && e.pointerType !== 'mouse' && setStatusMenu((v) => !v)}
          >
            <StatusAvatar name={name} avatarUrl={avatar} status={shownPresence ?? 'invisible'} size={fullPage ? 112 : 96} userId={request.userId} />
          </div>
          {own && statusMenu && (
            <ul className="profile-status-menu" role="menu" onMouseLeave={() => window.setTimeout(() => setStatusMenu(false), 200)}>
              {STATUSES.map((x) => (
                <li key={x} role="none">
                  <button type="button" role="menuitemradio" aria-checked={ownStatus === x} className={`status-menu__item status-menu__item--${x}`} onClick={() => void chooseStatus(x)}>
                    <span className={`status-dot status-dot--${x}`} aria-hidden="true" />
                    {t(`status.${x}`)}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
        <div className="profile-identity">
          <h2>
            {name}
            {data?.user.is_bot && <BotBadge official={data.user.is_official_bot} className="member-row__bot" />}
          </h2>
          {username && (
            <div className="profile-identity__handle">
              @{username}
              {data?.user.host_login ? `#${data.user.host_login}` : ''}
              <button type="button" className="profile-identity__copy" aria-label={t('app.linkCopied')} title={copied ? t('app.linkCopied') : undefined} onClick={() => void copyLink(username)}>
                {copied ? '✓' : '🔗'}
              </button>
              {copied && (
                <span className="profile-identity__copied" role="status">
                  {t('app.linkCopied')}
                </span>
              )}
            </div>
          )}
          {data?.user.is_bot && (data.user.bot_owner_display_name || data.user.bot_owner_username) && (
            <div className="profile-identity__owner">{formatTranslation(translate().app.botOwner, { name: data.user.bot_owner_display_name || `@${data.user.bot_owner_username}` })}</div>
          )}
        </div>
        {!own && data && blocked !== true && (
          <div className="profile-actions">
            <button type="button" data-action="message" onClick={() => void openDirectChat(request.userId).then(onClose)}>
              {t('app.writeDM')}
            </button>
            {mayCall && peopleActions().startCall && (
              <button type="button" data-action="call" onClick={() => (peopleActions().startCall?.(request.userId), onClose())}>
                {t('app.call')}
              </button>
            )}
            <button type="button" data-action="friend" className={s.friendship === 'friends' ? 'is-danger' : ''} disabled={friendshipDisabled} onClick={() => void friendshipAction()}>
              {friendshipLabel}
            </button>
          </div>
        )}
        {showCustom && status && (
          <section className="profile-card profile-custom" data-testid="profile-custom-status">
            {own && custom.editing ? (
              <div className="profile-custom__editor" ref={editorBox}>
                <EmojiPicker
                  pickerId={STATUS_PICKER_ID}
                  value={custom.emoji}
                  placeholder="🙂"
                  allowPacks
                  open={pickerOpen}
                  onOpenChange={setPickerOpen}
                  onChange={(emoji) => {
                    setCustom((c) => ({ ...c, emoji }));
                    customRef.current = { ...customRef.current, emoji };
                  }}
                />
                {custom.emoji && (
                  <button type="button" className="profile-custom__clear" aria-label={`${t('guildBots.remove')}: ${t('status.emoji')}`} onClick={() => setCustom((c) => ({ ...c, emoji: '' }))}>
                    ×
                  </button>
                )}
                <input
                  aria-label={t('status.text')}
                  autoFocus
                  value={custom.text}
                  maxLength={200}
                  placeholder={t('status.textPlaceholder')}
                  onChange={(e) => setCustom((c) => ({ ...c, text: e.target.value }))}
                  onFocus={() => window.clearTimeout(customLeaveTimer.current)}
                  onBlur={(e) => {
                    if (insidePicker(e.relatedTarget)) return;
                    window.clearTimeout(customLeaveTimer.current);
                    customLeaveTimer.current = window.setTimeout(() => {
                      if (!inFlightSave.current && !pickerOpenRef.current && !insidePicker(document.activeElement)) void saveCustom();
                    }, CUSTOM_LEAVE_DELAY_MS);
                  }}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter') {
                      e.preventDefault();
                      void saveCustom();
                    } else if (e.key === 'Escape') {
                      e.preventDefault();
                      e.stopPropagation();
                      window.clearTimeout(customLeaveTimer.current);
                      setPickerOpen(false);
                      setCustom((c) => ({ ...c, editing: false, error: '' }));
                    }
                  }}
                />
              </div>
            ) : own ? (
              <button type="button" className="profile-custom__show" onClick={() => setCustom({ editing: true, text: status.custom_text ?? '', emoji: status.custom_emoji ?? '', error: '', saving: false })}>
                {status.custom_emoji || status.custom_text ? (
                  <>
                    {status.custom_emoji && <EmojiValue value={status.custom_emoji} size={20} />} {status.custom_text ?? ''}
                  </>
                ) : (
                  `🙂 ${t('profile.statusPlaceholder')}`
                )}
              </button>
            ) : (
              <div>
                {status.custom_emoji && <EmojiValue className="profile-custom__big" value={status.custom_emoji} size={20} />} {status.custom_text}
              </div>
            )}
            {custom.error && (
              <p className="profile-error" role="alert">
                {custom.error}
              </p>
            )}
          </section>
        )}
        {data && shownPresence === 'invisible' && (
          <section className="profile-card" data-testid="profile-last-seen">
            🕒 {lastSeenText}
          </section>
        )}
        {showActivities && status && <ActivityCard activities={status.activities} />}
        {data && (own || data.profile.about_me) && (
          <section className="profile-card" data-testid="profile-about">
            <h3>{t('profile.aboutMe')}</h3>
            {own && about.editing ? (
              <textarea
                autoFocus
                maxLength={500}
                value={about.text}
                onFocus={(e) => e.currentTarget.setSelectionRange(e.currentTarget.value.length, e.currentTarget.value.length)}
                onChange={(e) => {
                  const text = e.target.value;
                  setAbout((a) => ({ ...a, text }));
                  aboutRef.current = { ...aboutRef.current, text };
                  scheduleAbout(ABOUT_SAVE_DELAY_MS);
                }}
                onBlur={() => scheduleAbout(ABOUT_LEAVE_DELAY_MS)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter' && !e.shiftKey) {
                    e.preventDefault();
                    void saveAbout();
                  } else if (e.key === 'Escape') {
                    e.preventDefault();
                    e.stopPropagation();
                    window.clearTimeout(aboutTimer.current);
                    setAbout({ editing: false, text: '', error: '' });
                  }
                }}
              />
            ) : own ? (
              <button type="button" className="profile-about__show" onClick={() => setAbout({ editing: true, text: data.profile.about_me ?? '', error: '' })}>
                {data.profile.about_me || t('profile.aboutMeHint')}
              </button>
            ) : (
              <div className="profile-about__text">
                <ChatMarkdownRenderer tree={parseMarkup(data.profile.about_me ?? '')} />
              </div>
            )}
            {about.error && (
              <p className="profile-error" role="alert">
                {about.error}
              </p>
            )}
          </section>
        )}
        {(s.error || statusError) && (
          <p className="profile-error" role="alert">
            {s.error || statusError}
          </p>
        )}
        {guildId !== null && (s.roles.length > 0 || canAssign) && (
          <ProfileRoles
            guildId={guildId}
            userId={request.userId}
            roles={s.roles}
            onRoles={(roles) => patch({ roles })}
            canAssign={canAssign}
            ownLimit={own ? s.ownLimit : null}
            menu={rolesMenu}
            onMenu={setRolesMenu}
            onError={(text) => patch({ error: text })}
            reloadMember={() => loadMember(guildId, stillShown(), true)}
            current={stillShown()}
          />
        )}
        {!own && data && <RecentItems userId={request.userId} viewerId={viewer} name={name} initialDmChannelId={request.initialDmChannelId} onOpened={onClose} />}
      </div>
      {more && <ContextMenu x={more.x} y={more.y} items={moreItems} onClose={() => setMore(null)} />}
    </DialogOverlay>
  );
}
