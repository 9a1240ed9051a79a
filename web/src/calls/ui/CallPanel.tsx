// The panel of a direct or group call in progress: its participants in the call layouts, the
// user's controls and the participants' sound. It never connects: the call flow joins and leaves;
// the panel listens to the direct-call manager and calls its media operations.
import { useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { getToken } from '../../shell/api/requestCore';
import { getCurrentLanguage } from '../../shell/i18n';
import { playSound } from '../callAudio';
import { useRingback } from '../ringback';
import type { CallManager, VoiceUser } from '../CallManager';
import type { CallMember } from '../directCallController';
import { useCallControls } from './callControls';
import type { MediaSource } from './layout';
import { hasVideoSupport, mediaOf, useFollowAudioSettings } from './media';
import { participantCountText } from './participantCount';
import { useRemotePlayback } from './remotePlayback';
import { renderParticipantTile, type TileMediaContext } from './participantTile';
import { followRemoteMedia } from './remoteMedia';
import { useSharePicker } from './sharePicker';
import { ParticipantLayouts, VoiceControlsToolbar, type TileUser } from './tiles';
import { AudioRouteHint, MobileAudioTools } from './audioRoutes';
import { CallViewHeader } from './viewHeader';

export interface CallPanelProps {
  callId: string;
  callType: string;
  participants: CallMember[];
  userId: number;
  voiceClient: CallManager | null;
  isVisible: boolean;
  isInitiator?: boolean;
  onClose: () => void | Promise<void>;
  onUserClick?: (id: number) => void;
  onUserContextMenu?: (e: MouseEvent, who: { id: number; username: string | null; display_name: string | null; avatar_url: string | null }) => void;
  userStatuses?: Record<string, string>;
  isMobileOverlay?: boolean;
  isPanelExpanded?: boolean;
  onTogglePanelExpand?: () => void;
}

export const SETTLE_MS = 400;
export const HANGUP_DELAY_MS = 80;

function tileFrom(p: CallMember, earlier: TileUser | undefined): TileUser {
  return {
    id: p.id,
    email: earlier?.email ?? '',
    username: earlier?.username ?? null,
    display_name: p.name || earlier?.display_name || null,
    avatar_url: p.avatar ?? earlier?.avatar_url ?? null,
    banner_url: earlier?.banner_url ?? null,
    muted: earlier?.muted ?? false,
    camera_on: earlier?.camera_on ?? false,
    streaming: earlier?.streaming ?? false,
    active: true,
    isJoining: earlier?.isJoining,
    isLeaving: earlier?.isLeaving,
  };
}

export function CallPanel(props: CallPanelProps) {
  const { callId, callType, participants, userId, voiceClient: m, isVisible, isInitiator = false, isPanelExpanded = false } = props;
  const text = useDictionaryText();
  const [tiles, setTiles] = useState<TileUser[]>(() => participants.map((p) => tileFrom(p, undefined)));
  const [connectedIds, setConnectedIds] = useState<Set<number>>(new Set());
  const [settling, setSettling] = useState<Set<number>>(new Set());
  const [speaking, setSpeaking] = useState<Set<number>>(new Set());
  const [muted, setMutedState] = useState(false);
  const [deafened, setDeafened] = useState(false);
  const micBeforeDeafen = useRef<boolean | null>(null);
  const [cameraOn, setCameraOn] = useState(false);
  const [sharing, setSharing] = useState(false);
  const [pending, setPending] = useState({ camera: false, screen: false, rotate: false });
  const [facing, setFacing] = useState<'user' | 'environment'>('user');
  const [videoTracks, setVideoTracks] = useState<Map<number, MediaStreamTrack>>(new Map());
  const [screenTracks, setScreenTracks] = useState<Map<number, MediaStreamTrack>>(new Map());
  const [streams, setStreams] = useState<Map<number, MediaStream>>(new Map());
  const [subscribed, setSubscribed] = useState(false);
  const [reconnecting, setReconnecting] = useState(false);
  const [error, setError] = useState('');
  const sharePicker = useSharePicker({ setBusy: (screen) => setPending((p) => ({ ...p, screen })), setSharing, setError });
  const [focusedId, setFocusedId] = useState<number | null>(null);
  const [watched, setWatched] = useState<Set<number>>(new Set());
  const [screenAudio, setScreenAudio] = useState<Map<number, MediaStreamTrack>>(new Map());
  const [preferred, setPreferred] = useState<Map<number, MediaSource>>(new Map());
  const viewerKey = useMemo(() => `call-panel-${Math.random().toString(36).slice(2)}`, []);
  const latest = useRef({ connectedIds, tiles, participants });
  latest.current = { connectedIds, tiles, participants };

  // Tiles from the record, in its order, keeping what the manager told about each.
  useEffect(() => {
    if (!isVisible) return;
    setTiles((before) => participants.map((p) => tileFrom(p, before.find((t) => t.id === p.id))));
  }, [participants, isVisible]);

  const settle = (ids: number[]) => {
    if (ids.length === 0) return;
    setSettling((s) => new Set([...s, ...ids]));
    setTimeout(() => setSettling((s) => new Set([...s].filter((id) => !ids.includes(id)))), SETTLE_MS);
  };

  useEffect(() => {
    if (!isVisible || !m) return;
    if (!getToken()) {
      setError(text('errors.noTokenFound'));
      return;
    }
    const mine = (sid: unknown) => sid === undefined || String(sid) === callId;
    const media = mediaOf(m);
    const stops = [
      m.on('usersUpdate', ((users: VoiceUser[], sid: unknown) => {
        if (!mine(sid)) return;
        const ids = new Set(users.map((u) => u.id));
        const fresh = users.filter((u) => u.id !== userId && !latest.current.connectedIds.has(u.id)).map((u) => u.id);
        if (fresh.length > 0) playSound('connect');
        settle(fresh);
        setConnectedIds(ids);
        setTiles((before) =>
          latest.current.participants.map((p) => {
            const t = before.find((x) => x.id === p.id);
            const u = users.find((x) => x.id === p.id);
            const base = tileFrom(p, t);
            return {
              ...base,
              display_name: p.name || t?.display_name || u?.display_name || null,
              avatar_url: p.avatar ?? t?.avatar_url ?? u?.avatar_url ?? null,
              email: t?.email || u?.email || '',
              username: t?.username ?? u?.username ?? null,
              muted: u?.muted ?? t?.muted ?? false,
              streaming: u?.streaming ?? t?.streaming ?? false,
              camera_on: u?.camera_on ?? t?.camera_on ?? false,
            };
          }),
        );
      }) as never),
      m.on('userJoined', ((u: VoiceUser, sid: unknown) => {
        if (!mine(sid) || !u || typeof u.id !== 'number') return;
        if (u.id !== userId && !latest.current.connectedIds.has(u.id)) settle([u.id]);
        setConnectedIds((s) => new Set([...s, u.id]));
        setTiles((before) => before.map((t) => (t.id === u.id ? { ...t, muted: u.muted } : t)));
      }) as never),
      m.on('userLeft', ((id: number, sid: unknown) => {
        if (!mine(sid)) return;
        setConnectedIds((s) => new Set([...s].filter((x) => x !== id)));
        setStreams((s) => {
          const next = new Map(s);
          next.delete(id);
          return next;
        });
      }) as never),
      m.on('muteStatus', ((id: number, isMuted: boolean, sid: unknown) => {
        if (!mine(sid)) return;
        setTiles((before) => before.map((t) => (t.id === id ? { ...t, muted: isMuted } : t)));
        if (id === userId) setMutedState(isMuted);
      }) as never),
      ...followRemoteMedia(m, { mine, session: callId, userId, skipOwnScreenAudio: false }, { setSpeaking, setError, setStreams, setVideoTracks, setScreenTracks, setScreenAudio, setWatched }),
      m.on('connectionState', ((phase: string, sid: unknown) => mine(sid) && setReconnecting(phase === 'reconnecting')) as never),
      m.on('screenShareEnded', (() => setSharing(false)) as never),
      m.on('cameraEnded', (() => setCameraOn(false)) as never),
    ];
    setSubscribed(true);
    setCameraOn(media.isCameraEnabled?.() ?? false);
    setSharing(media.isScreenShareEnabled?.() ?? false);
    setMutedState(m.isMuted());
    const present = m.getConnectedUsers(callId);
    if (present.length > 0) {
      setConnectedIds(new Set(present.map((u) => u.id)));
      setTiles((before) => before.map((t) => ({ ...t, muted: present.find((u) => u.id === t.id)?.muted ?? t.muted })));
    }
    const v = new Map<number, MediaStreamTrack>();
    const s = new Map<number, MediaStreamTrack>();
    const a = new Map<number, MediaStream>();
    for (const p of latest.current.participants) {
      const vt = media.getRemoteVideoTrack?.(p.id, callId);
      const st = media.getRemoteScreenTrack?.(p.id, callId);
      const stream = p.id !== userId ? m.getRemoteStream(p.id) : undefined;
      if (vt) v.set(p.id, vt);
      if (st) s.set(p.id, st);
      if (stream) a.set(p.id, stream);
    }
    setVideoTracks(v);
    setScreenTracks(s);
    setStreams(a);
    return () => {
      for (const stop of stops) stop();
      setSubscribed(false);
    };
  }, [callId, userId, m, isVisible]);

  // A device picked in the tray or the dialog during the call moves its microphone there.
  useFollowAudioSettings(subscribed, m);

  // The watched screens are received; nothing else is.
  useEffect(() => {
    mediaOf(m).setRemoteScreenShareSubscriptions?.([...watched], callId, viewerKey);
  }, [watched, m, callId, viewerKey]);
  useEffect(() => () => mediaOf(m).setRemoteScreenShareSubscriptions?.([], callId, viewerKey), [m, callId, viewerKey]);
  useEffect(() => {
    setWatched(new Set());
    setPreferred(new Map());
  }, [m, callId]);
  useEffect(() => {
    if (!isPanelExpanded) setFocusedId(null);
  }, [isPanelExpanded]);

  const toggleMute = () => {
    if (deafened || !m) return;
    const next = !muted;
    setMutedState(next);
    setTiles((before) => before.map((t) => (t.id === userId ? { ...t, muted: next } : t)));
    playSound(next ? 'mute' : 'unmute');
    void m.setMuted(next);
  };
  const toggleDeafen = () => {
    if (!m) return;
    if (!deafened) {
      micBeforeDeafen.current = !muted;
      if (!muted) {
        setMutedState(true);
        void m.setMuted(true);
      }
      setDeafened(true);
    } else {
      if (micBeforeDeafen.current) {
        setMutedState(false);
        void m.setMuted(false);
      }
      micBeforeDeafen.current = null;
      setDeafened(false);
    }
  };
  const toggleCamera = async () => {
    const media = mediaOf(m);
    if (pending.camera || !media.setCameraEnabled) return;
    setPending((p) => ({ ...p, camera: true }));
    try {
      const result = await media.setCameraEnabled(!cameraOn);
      if (result !== undefined) setCameraOn(result);
      if (result) setFacing(media.getCameraFacingMode?.() ?? 'user');
    } finally {
      setPending((p) => ({ ...p, camera: false }));
    }
  };
  // On a phone the own camera's tile flips between the front and the back camera.
  const rotateCamera = async () => {
    const media = mediaOf(m);
    if (!cameraOn || pending.rotate || !media.switchCamera) return;
    setPending((p) => ({ ...p, rotate: true }));
    try {
      await media.switchCamera();
      setFacing(media.getCameraFacingMode?.() ?? 'user');
    } finally {
      setPending((p) => ({ ...p, rotate: false }));
    }
  };
  // A share starts from the picker's stream; the button only stops one that runs.
  const toggleScreen = async () => {
    const media = mediaOf(m);
    if (pending.screen) return;
    if (!sharing) {
      await sharePicker.open();
      return;
    }
    if (!media.setScreenShareEnabled) return;
    setPending((p) => ({ ...p, screen: true }));
    try {
      const result = await media.setScreenShareEnabled(false);
      if (result !== undefined) setSharing(result);
    } finally {
      setPending((p) => ({ ...p, screen: false }));
    }
  };
  const hangUp = () => {
    console.log('CallPanel: handleDisconnect called');
    setTiles((before) => before.map((t) => ({ ...t, isLeaving: true })));
    setTimeout(() => {
      Promise.resolve()
        .then(() => props.onClose())
        .catch((e: unknown) => {
          console.error('Failed to disconnect from call:', e);
          setError(e instanceof Error && e.message ? e.message : 'Failed to disconnect');
        });
    }, HANGUP_DELAY_MS);
  };

  useCallControls('call-panel', isVisible, { inCall: true, micMuted: muted, deafened, cameraOn }, {
    'toggle-mute': toggleMute,
    'toggle-deafen': toggleDeafen,
    'toggle-camera': () => void toggleCamera(),
    'leave-call': hangUp,
  });

  const visible = callType === 'direct' ? tiles : tiles.filter((t) => t.id === userId || connectedIds.has(t.id));
  const tileContext: TileMediaContext = {
    userId,
    roomId: callId,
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
  const title = callType === 'direct' ? text('call.directCall') : text('call.groupCall');
  const remoteIds = useMemo(() => (isVisible ? visible.filter((t) => t.id !== userId).map((t) => t.id) : []), [isVisible, visible, userId]);
  const playback = useRemotePlayback({ manager: m, view: 'panel', remoteIds, streams, screenAudio, watched, deafened });
  // The caller's call rings until someone else is in it; a lost connection says so until it is back or given up.
  const ringingOut = isInitiator && ![...connectedIds].some((id) => id !== userId);
  const phase = !subscribed ? 'voice.connecting' : reconnecting ? 'voice.reconnecting' : ringingOut ? 'voice.calling' : 'voice.connected';
  useRingback(subscribed && ringingOut);

  return (
    <div className={`call-panel${props.isMobileOverlay ? ' is-mobile' : ''}${isPanelExpanded ? ' is-expanded' : ''}`} data-call-id={callId}>
      <CallViewHeader
        icon={callType === 'direct' ? 'call' : 'friends'}
        title={title}
        status={`${participantCountText(participants.length, getCurrentLanguage(), text)} · ${text(phase)}`}
        client={m}
        connected={subscribed && !reconnecting}
        bitrate={128}
        isPanelExpanded={isPanelExpanded}
        onTogglePanelExpand={props.isMobileOverlay ? undefined : props.onTogglePanelExpand}
        error={error}
      />
      <div className="call-panel__body">
        <ParticipantLayouts
          participants={visible}
          expanded={isPanelExpanded || !!props.isMobileOverlay}
          focusedId={focusedId}
          onFocus={setFocusedId}
          renderTile={(t, form) =>
            renderParticipantTile(t, form, tileContext, (choice, own) => ({
              isWaiting: isInitiator && !own && !connectedIds.has(t.id),
              isSettling: settling.has(t.id),
              onRotateCamera: props.isMobileOverlay && own && form.card && choice.shown === 'camera' ? () => void rotateCamera() : undefined,
              isRotatingCamera: pending.rotate,
            }))
          }
        />
      </div>
      <VoiceControlsToolbar
        isMuted={muted}
        isDeafened={deafened}
        isCameraOn={cameraOn}
        isScreenSharing={sharing}
        hasVideoSupport={hasVideoSupport(m)}
        isTogglingCamera={pending.camera}
        isTogglingScreen={pending.screen}
        onMuteToggle={toggleMute}
        onDeafenToggle={toggleDeafen}
        onCameraToggle={() => void toggleCamera()}
        onScreenToggle={() => void toggleScreen()}
        onDisconnect={hangUp}
        audioTools={<MobileAudioTools share={m} />}
      />
      <AudioRouteHint />
      {playback.elements}
      {sharePicker.element}
    </div>
  );
}
