// The view of the joined voice channel: it connects the channel's call manager when it mounts (or
// takes over a connection that already runs), keeps the participants, speakers and tracks from the
// manager's events, carries the user's own controls, plays the others' sound, and applies a
// moderator's locks. Unmounting leaves the manager connected: only leaving disconnects.
import { useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { useDictionaryText, dictionaryText } from '../../shell/api/deps';
import { getToken } from '../../shell/api/requestCore';
import { localGet, localSet } from '../../shell/core/storage';
import { playSound } from '../callAudio';
import type { CallManager, VoiceUser } from '../CallManager';
import { useCallControls } from './callControls';
import type { MediaSource } from './layout';
import { hasVideoSupport, mediaOf, useFollowAudioSettings } from './media';
import { useRemotePlayback } from './remotePlayback';
import { renderParticipantTile, type TileMediaContext } from './participantTile';
import { followRemoteMedia } from './remoteMedia';
import { useSharePicker } from './sharePicker';
import { ParticipantLayouts, VoiceControlsToolbar, type TileUser } from './tiles';
import { AudioRouteHint, MobileAudioTools } from './audioRoutes';
import { CallViewHeader } from './viewHeader';

export const MUTED_KEY = 'tuvimo_voice_muted';
const JOINING_MS = 300;
const REFRESH_MS = 800;

export interface VoiceChannelProps {
  channelId: number;
  channelName: string;
  guildName?: string | null;
  hostLabel?: string | null;
  userId: number;
  voiceClient: CallManager;
  onDisconnect?: () => void;
  onDisconnected?: (channelId: number) => void;
  onConnected?: (channelId: number, channelName: string) => void;
  onUserClick?: (id: number) => void;
  onUserContextMenu?: (e: MouseEvent, who: { id: number; username: string | null; display_name: string | null; avatar_url: string | null }) => void;
  userStatuses?: Record<string, string>;
  onParticipantsChange?: (channelId: number, list: TileUser[]) => void;
  isMobileOverlay?: boolean;
  useLiveKit?: boolean;
  onVoiceChannelJoin?: (channelId: number) => void;
  onVoiceChannelLeave?: (channelId: number) => void;
  onVoiceMediaStateChange?: (channelId: number, cameraOn: boolean, sharing: boolean) => void;
  onVoiceMuteChange?: (channelId: number, muted: boolean) => void;
  onVoiceDeafenChange?: (channelId: number, deafened: boolean) => void;
  isPanelExpanded?: boolean;
  onTogglePanelExpand?: () => void;
  voiceBitrate?: number | null;
  previewFramesByUser?: Record<string, string>;
  onPreviewFrameCaptured?: (userId: number, image: string) => void;
  moderationByUser?: Record<string, { muted: boolean; deafened: boolean }>;
  /** The own moderator lock. */
  ownLock?: { muted: boolean; deafened: boolean };
  isDoNotDisturb?: () => boolean;
}

/** Names compared without case or accents, digit runs as numbers; equal names by id. */
const collator = typeof Intl !== 'undefined' ? new Intl.Collator(undefined, { sensitivity: 'base', numeric: true }) : null;
export function sortParticipants<T extends { id: number; display_name?: string | null; username?: string | null }>(list: T[]): T[] {
  const name = (u: T) => (u.display_name || u.username || '').trim();
  return [...list].sort((a, b) => (collator ? collator.compare(name(a), name(b)) : name(a).localeCompare(name(b))) || a.id - b.id);
}

const sameUser = (a: TileUser, b: TileUser) => {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]) as Set<keyof TileUser>;
  for (const k of keys) if (a[k] !== b[k]) return false;
  return true;
};

/** The manager's list merged into the view's: flags kept, unchanged records and lists kept as they were. */
export function mergeParticipants(before: TileUser[], incoming: VoiceUser[]): TileUser[] {
  if (incoming.length === 0) return before;
  let changed = incoming.length !== before.length;
  const next = incoming.map((u, i) => {
    const old = before.find((b) => b.id === u.id);
    const merged: TileUser = { ...u };
    if (old) {
      if (typeof old.deafened === 'boolean') merged.deafened = old.deafened;
      if (old.isJoining !== undefined) merged.isJoining = old.isJoining;
      if (old.isLeaving !== undefined) merged.isLeaving = old.isLeaving;
    }
    if (old && sameUser(old, merged)) {
      if (before[i] !== old) changed = true;
      return old;
    }
    changed = true;
    return merged;
  });
  return changed ? next : before;
}

/** A connection error with the microphone hint where the microphone is the likely cause. */
export function connectionErrorText(error: unknown): string {
  const message = error instanceof Error && error.message ? error.message : dictionaryText('errors.failedToConnect');
  return /microphone|getUserMedia|HTTP/.test(message) ? `${message} ${dictionaryText('voice.microphoneErrorHint')}` : message;
}

const storedMuted = () => localGet(MUTED_KEY) === 'true';

type TrackMap = Map<number, MediaStreamTrack>;
export function VoiceChannel(props: VoiceChannelProps) {
  const { channelId, userId, voiceClient: m, isPanelExpanded = false, ownLock = { muted: false, deafened: false } } = props;
  const text = useDictionaryText();
  const [users, setUsers] = useState<TileUser[]>([]);
  const [speaking, setSpeaking] = useState<Set<number>>(new Set());
  const [muted, setMutedState] = useState(false);
  const [deafened, setDeafened] = useState(false);
  const [cameraOn, setCameraOn] = useState(false);
  const [facing, setFacing] = useState<'user' | 'environment'>('user');
  const [sharing, setSharing] = useState(false);
  const [pending, setPending] = useState({ camera: false, screen: false, rotate: false });
  const [videoTracks, setVideoTracks] = useState<TrackMap>(new Map());
  const [screenTracks, setScreenTracks] = useState<TrackMap>(new Map());
  const [screenAudio, setScreenAudio] = useState<TrackMap>(new Map());
  const [streams, setStreams] = useState<Map<number, MediaStream>>(new Map());
  const [connected, setConnected] = useState(false);
  const [disconnected, setDisconnected] = useState(false);
  const [error, setError] = useState('');
  const sharePicker = useSharePicker({ setBusy: (screen) => setPending((p) => ({ ...p, screen })), setSharing, setError });
  const [focusedId, setFocusedId] = useState<number | null>(null);
  const [watched, setWatched] = useState<Set<number>>(new Set());
  const [preferred, setPreferred] = useState<Map<number, MediaSource>>(new Map());
  const viewerKey = useMemo(() => `voice-channel-${Math.random().toString(36).slice(2)}`, []);
  const epoch = useRef(0);
  const firstAttempt = useRef(true);
  const lastChannel = useRef<number | null>(null);
  const joiningTimers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const micBeforeDeafen = useRef<boolean | null>(null);
  const beforeLock = useRef<{ muted: boolean; deafened: boolean } | null>(null);
  const localScreenPreview = useRef<HTMLVideoElement | null>(null);
  const latest = useRef({ users, deafened, muted, cameraOn, sharing, props });
  latest.current = { users, deafened, muted, cameraOn, sharing, props };
  const dnd = () => props.isDoNotDisturb?.() === true;
  const reports = props.useLiveKit !== false;

  const markJoining = (ids: number[]) => {
    if (ids.length === 0) return;
    setUsers((list) => list.map((u) => (ids.includes(u.id) ? { ...u, isJoining: true } : u)));
    const timer = setTimeout(() => {
      joiningTimers.current.delete(timer);
      setUsers((list) => list.map((u) => (ids.includes(u.id) && u.isJoining ? { ...u, isJoining: false } : u)));
    }, JOINING_MS);
    joiningTimers.current.add(timer);
  };
  const mergeFromManager = (list: VoiceUser[] = m.getConnectedUsers(channelId)) => {
    const known = new Set(latest.current.users.map((u) => u.id));
    setUsers((before) => mergeParticipants(before, list));
    if (known.size > 0) markJoining(list.filter((u) => !known.has(u.id)).map((u) => u.id));
  };

  // Connection, and the manager's events for this channel.
  useEffect(() => {
    const mine = (sid: unknown) => sid === undefined || String(sid) === String(channelId);
    const media = mediaOf(m);
    const reattach = firstAttempt.current && m.getActiveConnection() === 'channel' && m.getConnectedChannelId() === channelId && !m.isChannelConnecting(channelId);
    const token = getToken();
    if (!token && !reattach) {
      setError(text('errors.noTokenFound'));
      return;
    }
    const needed = !reattach && (firstAttempt.current || lastChannel.current !== channelId);
    const run = ++epoch.current;
    const readTracks = (list: VoiceUser[]) => {
      const v: TrackMap = new Map();
      const s: TrackMap = new Map();
      const a: TrackMap = new Map();
      for (const u of list) {
        const vt = media.getRemoteVideoTrack?.(u.id, channelId);
        const st = media.getRemoteScreenTrack?.(u.id, channelId);
        const at = u.id !== userId ? m.getRemoteScreenAudioTrack(u.id, channelId) : undefined;
        if (vt) v.set(u.id, vt);
        if (st) s.set(u.id, st);
        if (at) a.set(u.id, at);
      }
      setVideoTracks(v);
      setScreenTracks(s);
      setScreenAudio(a);
    };
    const readOwnMedia = () => {
      setCameraOn(m.isCameraEnabled());
      setFacing(media.getCameraFacingMode?.() ?? 'user');
      setSharing(m.isScreenShareEnabled());
    };

    const stops = [
      m.on('usersUpdate', ((list: VoiceUser[], sid: unknown) => {
        if (!mine(sid) || !Array.isArray(list)) return;
        const own = list.find((u) => u.id === userId);
        if (own && typeof own.camera_on === 'boolean') setCameraOn(own.camera_on);
        if (own && typeof own.streaming === 'boolean') setSharing(own.streaming);
        mergeFromManager(list);
      }) as never),
      m.on('userJoined', ((u: VoiceUser, sid: unknown) => {
        if (!mine(sid) || !u || typeof u.id !== 'number') return;
        if (!latest.current.deafened && u.id !== userId && !dnd()) playSound('success');
        if (latest.current.users.some((x) => x.id === u.id)) return;
        setUsers((list) => (list.some((x) => x.id === u.id) ? list : [...list, { ...u }]));
        markJoining([u.id]);
      }) as never),
      m.on('userLeft', ((id: number, sid: unknown) => {
        if (!mine(sid)) return;
        if (!latest.current.deafened && !dnd()) playSound('disconnect');
        setUsers((list) => list.filter((u) => u.id !== id));
        setStreams((s) => {
          const next = new Map(s);
          next.delete(id);
          return next;
        });
      }) as never),
      m.on('muteStatus', ((id: number, isMuted: boolean, sid: unknown) => {
        if (!mine(sid)) return;
        setUsers((list) => list.map((u) => (u.id === id && u.muted !== isMuted ? { ...u, muted: isMuted } : u)));
        if (id === userId) {
          setMutedState(isMuted);
          localSet(MUTED_KEY, String(isMuted));
        }
      }) as never),
      m.on('disconnected', ((sid: unknown) => {
        if (!mine(sid)) return;
        setUsers([]);
        setConnected(false);
        setDisconnected(true);
        setSharing(false);
        setCameraOn(false);
        if (reports) latest.current.props.onVoiceChannelLeave?.(channelId);
      }) as never),
      ...followRemoteMedia(m, { mine, session: channelId, userId, skipOwnScreenAudio: true }, { setSpeaking, setError, setStreams, setVideoTracks, setScreenTracks, setScreenAudio, setWatched }),
      m.on('screenShareEnded', (() => setSharing(false)) as never),
      m.on('cameraEnded', (() => setCameraOn(false)) as never),
    ];

    if (needed) {
      setUsers([]);
      setSpeaking(new Set());
      setScreenAudio(new Map());
      setStreams(new Map());
      setMutedState(false);
      setConnected(false);
      setDisconnected(false);
      setError('');
      playback.stop();
      if (lastChannel.current !== null && lastChannel.current !== channelId && reports) props.onVoiceChannelLeave?.(lastChannel.current);
      const startMuted = storedMuted();
      m.connect(token, userId, channelId, false, props.voiceBitrate ?? 64, startMuted).then(
        () => {
          if (run !== epoch.current) return;
          if (reports) latest.current.props.onVoiceChannelJoin?.(channelId);
          setConnected(true);
          setDisconnected(false);
          readOwnMedia();
          const list = m.getConnectedUsers(channelId);
          readTracks(list);
          firstAttempt.current = false;
          lastChannel.current = channelId;
          mergeFromManager(list);
          for (const ms of [120, 350]) setTimeout(() => run === epoch.current && mergeFromManager(), ms);
          if (startMuted) {
            void m.setMuted(true);
            setMutedState(true);
            setTimeout(() => run === epoch.current && setUsers((l) => l.map((u) => (u.id === userId ? { ...u, muted: true } : u))), 100);
          }
          latest.current.props.onConnected?.(channelId, latest.current.props.channelName);
          playSound('connect');
        },
        (e: unknown) => {
          if (run !== epoch.current) return;
          firstAttempt.current = false;
          lastChannel.current = channelId;
          setError(connectionErrorText(e));
          setUsers([]);
          if (reports) latest.current.props.onVoiceChannelLeave?.(channelId);
          setConnected(false);
          setDisconnected(false);
          playSound('error');
        },
      );
    } else if (reattach) {
      const list = m.getConnectedUsers(channelId);
      setUsers((before) => mergeParticipants(before, list));
      setMutedState(m.isMuted());
      setConnected(true);
      readOwnMedia();
      readTracks(list);
      const s = new Map<number, MediaStream>();
      for (const u of list) {
        const stream = u.id !== userId ? m.getRemoteStream(u.id) : undefined;
        if (stream) s.set(u.id, stream);
      }
      setStreams(s);
      if (reports) props.onVoiceChannelJoin?.(channelId);
      props.onConnected?.(channelId, props.channelName);
      firstAttempt.current = false;
      lastChannel.current = channelId;
    } else {
      lastChannel.current = channelId;
    }
    return () => {
      epoch.current++;
      for (const stop of stops) stop();
    };
  }, [channelId, userId, m]);

  // Unmounting releases the sound and the timers, never the connection.
  useEffect(
    () => () => {
      for (const t of joiningTimers.current) clearTimeout(t);
      joiningTimers.current.clear();
    },
    [],
  );

  // The list kept fresh while connected.
  useEffect(() => {
    if (!connected) return;
    const timer = setInterval(() => {
      const list = m.getConnectedUsers(channelId);
      if (list.length > 0) mergeFromManager(list);
    }, REFRESH_MS);
    return () => clearInterval(timer);
  }, [connected, m, channelId]);

  useFollowAudioSettings(connected, m);

  const remoteIds = useMemo(() => users.filter((u) => u.id !== userId).map((u) => u.id), [users, userId]);
  const playback = useRemotePlayback({ manager: m, view: 'voice', remoteIds, streams, screenAudio, watched, deafened });

  // Reports to the parent, while connected and on change.
  useEffect(() => {
    if (!connected) return;
    props.onParticipantsChange?.(channelId, users.map((u) => (u.id === userId ? { ...u, camera_on: cameraOn, streaming: sharing } : u)));
  }, [connected, users, cameraOn, sharing]);
  useEffect(() => {
    if (connected) props.onVoiceMediaStateChange?.(channelId, cameraOn, sharing);
  }, [connected, cameraOn, sharing]);
  useEffect(() => {
    if (connected) props.onVoiceMuteChange?.(channelId, muted);
  }, [connected, muted]);
  useEffect(() => {
    if (connected) props.onVoiceDeafenChange?.(channelId, deafened);
  }, [connected, deafened]);

  // The watched screens are received; nothing else is.
  useEffect(() => {
    mediaOf(m).setRemoteScreenShareSubscriptions?.([...watched], channelId, viewerKey);
  }, [watched, m, channelId, viewerKey]);
  useEffect(() => () => mediaOf(m).setRemoteScreenShareSubscriptions?.([], channelId, viewerKey), [m, channelId, viewerKey]);
  useEffect(() => {
    setWatched(new Set());
    setPreferred(new Map());
  }, [m, channelId]);
  useEffect(() => {
    if (!isPanelExpanded) setFocusedId(null);
  }, [isPanelExpanded]);

  const setOwnMuted = (next: boolean, quiet: boolean) => {
    setMutedState(next);
    setUsers((list) => list.map((u) => (u.id === userId ? { ...u, muted: next } : u)));
    if (!quiet) {
      localSet(MUTED_KEY, String(next));
      playSound(next ? 'mute' : 'unmute');
    }
    void m.setMuted(next);
  };
  const toggleMute = () => {
    if (ownLock.muted) return;
    setOwnMuted(!latest.current.muted, false);
  };
  const applyDeafen = (next: boolean) => {
    if (next) {
      micBeforeDeafen.current = !latest.current.muted;
      if (!latest.current.muted) setOwnMuted(true, true);
    } else {
      if (micBeforeDeafen.current) setOwnMuted(false, true);
      micBeforeDeafen.current = null;
    }
    setDeafened(next);
    setUsers((list) => list.map((u) => (u.id === userId ? { ...u, deafened: next } : u)));
  };
  const toggleDeafen = () => {
    if (ownLock.deafened) return;
    applyDeafen(!latest.current.deafened);
  };

  // A moderator's lock forces mute or deafen; lifting both restores what was before.
  useEffect(() => {
    m.setModeratorMute(ownLock.muted);
    if (ownLock.muted || ownLock.deafened) {
      beforeLock.current ??= { muted: latest.current.muted, deafened: latest.current.deafened };
      if (ownLock.deafened && !latest.current.deafened) applyDeafen(true);
      if (ownLock.muted && !latest.current.muted) setOwnMuted(true, true);
      return;
    }
    const before = beforeLock.current;
    if (!before) return;
    beforeLock.current = null;
    if (before.deafened !== latest.current.deafened) applyDeafen(before.deafened);
    else if (before.muted !== latest.current.muted) setOwnMuted(before.muted, true);
  }, [ownLock.muted, ownLock.deafened]);

  const toggleCamera = async () => {
    const media = mediaOf(m);
    if (pending.camera || !media.setCameraEnabled) return;
    setPending((p) => ({ ...p, camera: true }));
    try {
      const result = await media.setCameraEnabled(!latest.current.cameraOn);
      if (result !== undefined) setCameraOn(result);
      if (result) setFacing(media.getCameraFacingMode?.() ?? 'user');
    } finally {
      setPending((p) => ({ ...p, camera: false }));
    }
  };
  const rotateCamera = async () => {
    const media = mediaOf(m);
    if (!latest.current.cameraOn || pending.rotate || !media.switchCamera) return;
    setPending((p) => ({ ...p, rotate: true }));
    try {
      await media.switchCamera();
      setCameraOn(m.isCameraEnabled());
      setFacing(media.getCameraFacingMode?.() ?? 'user');
    } finally {
      setPending((p) => ({ ...p, rotate: false }));
    }
  };
  const toggleScreen = async () => {
    const media = mediaOf(m);
    if (pending.screen) return;
    if (!latest.current.sharing) {
      await sharePicker.open();
      return;
    }
    if (!media.setScreenShareEnabled) return;
    if (localScreenPreview.current) localScreenPreview.current.srcObject = null;
    setPending((p) => ({ ...p, screen: true }));
    try {
      const result = await media.setScreenShareEnabled(false);
      if (result !== undefined) setSharing(result);
    } finally {
      setPending((p) => ({ ...p, screen: false }));
    }
  };

  // The own screen's preview for the others' watch prompts: 1 s after the share starts, then every 10 minutes.
  useEffect(() => {
    if (!sharing || !props.onPreviewFrameCaptured) return;
    const capture = () => {
      const video = localScreenPreview.current;
      if (!video || video.videoWidth === 0) return;
      const canvas = document.createElement('canvas');
      canvas.width = 320;
      canvas.height = 180;
      canvas.getContext('2d')?.drawImage(video, 0, 0, 320, 180);
      latest.current.props.onPreviewFrameCaptured?.(userId, canvas.toDataURL('image/jpeg', 0.5));
    };
    const first = setTimeout(capture, 1000);
    const every = setInterval(capture, 600_000);
    return () => {
      clearTimeout(first);
      clearInterval(every);
    };
  }, [sharing, userId]);

  const leave = () => {
    if (localScreenPreview.current) localScreenPreview.current.srcObject = null;
    if (reports) props.onVoiceChannelLeave?.(channelId);
    try {
      m.leaveChannel(true);
      playSound('disconnect');
    } catch (e) {
      console.error('Failed to disconnect:', e);
      setError(e instanceof Error && e.message ? e.message : text('errors.failedToDisconnect'));
      playSound('error');
    }
    epoch.current++;
    setConnected(false);
    setDisconnected(true);
    setUsers([]);
    playback.stop();
    props.onDisconnected?.(channelId);
    props.onDisconnect?.();
  };

  useCallControls('voice-channel', true, { inCall: connected, micMuted: muted, deafened, cameraOn }, {
    'toggle-mute': toggleMute,
    'toggle-deafen': toggleDeafen,
    'toggle-camera': () => void toggleCamera(),
    'leave-call': leave,
  });

  const tileContext: TileMediaContext = {
    userId,
    roomId: channelId,
    media: mediaOf(m),
    cameraOn,
    sharing,
    deafened,
    facingMode: facing,
    videoTracks,
    screenTracks,
    speaking,
    watched,
    preferred,
    setWatched,
    setPreferred,
    userStatuses: props.userStatuses,
    onUserClick: props.onUserClick,
    onUserContextMenu: props.onUserContextMenu,
    text,
  };
  const ordered = useMemo(() => sortParticipants(users), [users]);
  const locks = props.moderationByUser ?? {};
  const status = [props.guildName ?? '', props.hostLabel ? `@${props.hostLabel}` : '', connected ? '' : disconnected ? text('voice.disconnected') : text('voice.connecting')].filter(Boolean).join(' · ');
  const expanded = isPanelExpanded || !!props.isMobileOverlay;

  const toolbar = (fullscreen: boolean) => (
    <VoiceControlsToolbar
      fullscreen={fullscreen}
      isMuted={muted}
      isDeafened={deafened}
      isCameraOn={cameraOn}
      isScreenSharing={sharing}
      hasVideoSupport={hasVideoSupport(m)}
      isTogglingCamera={pending.camera}
      isTogglingScreen={pending.screen}
      muteLocked={ownLock.muted}
      deafenLocked={ownLock.deafened}
      onMuteToggle={toggleMute}
      onDeafenToggle={toggleDeafen}
      onCameraToggle={() => void toggleCamera()}
      onScreenToggle={() => void toggleScreen()}
      onDisconnect={leave}
        audioTools={<MobileAudioTools share={m} />}
    />
  );

  return (
    <div className={`voice-channel call-panel${props.isMobileOverlay ? ' is-mobile' : ''}${isPanelExpanded ? ' is-expanded' : ''}`} data-channel-id={channelId}>
      <CallViewHeader
        icon="audio"
        title={props.channelName}
        titleHint={props.channelName}
        status={status}
        client={m}
        connected={connected}
        bitrate={props.voiceBitrate ?? 64}
        isPanelExpanded={isPanelExpanded}
        onTogglePanelExpand={props.isMobileOverlay ? undefined : props.onTogglePanelExpand}
        error={error}
      />
      <div className="call-panel__body">
        <ParticipantLayouts
          participants={ordered}
          expanded={expanded}
          focusedId={focusedId}
          onFocus={setFocusedId}
          renderTile={(t, form) =>
            renderParticipantTile(t, form, tileContext, (choice, own) => {
              const lock = locks[String(t.id)];
              return {
                videoRef: own && choice.shown === 'screen' ? localScreenPreview : undefined,
                previewImageUrl: props.previewFramesByUser?.[String(t.id)] ?? null,
                serverMuted: lock?.muted,
                serverDeafened: lock?.deafened,
                fullscreenControls: toolbar(true),
                onRotateCamera: props.isMobileOverlay && own && form.card && choice.shown === 'camera' ? () => void rotateCamera() : undefined,
                isRotatingCamera: pending.rotate,
              };
            })
          }
        />
      </div>
      {toolbar(false)}
      <AudioRouteHint />
      {playback.elements}
      {sharePicker.element}
    </div>
  );
}

export default VoiceChannel;
