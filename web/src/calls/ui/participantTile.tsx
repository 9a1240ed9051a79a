// One participant's tile as both call views draw it: which of the camera and the screen it shows,
// the watch and source controls, and the user's own clicks. Each view adds what only it has
// (waiting marks, locks, previews) through `extra`.
import type { Dispatch, MouseEvent, ReactNode, SetStateAction } from 'react';
import type { DictionaryKey } from '../../shell/i18n/dictionaries';
import { chooseMedia, type MediaChoice, type MediaSource } from './layout';
import { isLive, type ManagerMedia } from './media';
import { displayNameOf, MediaSourceSwitch, VoiceUserItem, type TileProps, type TileUser } from './tiles';

export type TileForm = { card: boolean; compact: boolean; fill: boolean; focused: boolean; suppress: boolean; onSelect?: () => void };

export type ParticipantClick = (id: number) => void;
export type ParticipantContextMenu = (e: MouseEvent, who: { id: number; username: string | null; display_name: string | null; avatar_url: string | null }) => void;

/** What a view knows of its media and of the viewer's choices, shared by all its tiles. */
export interface TileMediaContext {
  userId: number;
  /** The call or channel the remote availability is asked for. */
  roomId: number | string;
  media: ManagerMedia;
  cameraOn: boolean;
  sharing: boolean;
  deafened: boolean;
  facingMode?: 'user' | 'environment';
  videoTracks: ReadonlyMap<number, MediaStreamTrack>;
  screenTracks: ReadonlyMap<number, MediaStreamTrack>;
  speaking: ReadonlySet<number>;
  watched: ReadonlySet<number>;
  preferred: ReadonlyMap<number, MediaSource>;
  setWatched: Dispatch<SetStateAction<Set<number>>>;
  setPreferred: Dispatch<SetStateAction<Map<number, MediaSource>>>;
  userStatuses?: Record<string, string>;
  onUserClick?: ParticipantClick;
  onUserContextMenu?: ParticipantContextMenu;
  text: (key: DictionaryKey) => string;
}

export function renderParticipantTile(
  t: TileUser,
  form: TileForm,
  ctx: TileMediaContext,
  extra?: (choice: MediaChoice, own: boolean) => Partial<TileProps>,
): ReactNode {
  const { media, roomId, text } = ctx;
  const own = t.id === ctx.userId;
  const cameraTrack = own ? (ctx.cameraOn ? (media.getLocalVideoTrack?.() ?? null) : null) : (ctx.videoTracks.get(t.id) ?? null);
  const screenTrack = own ? (ctx.sharing ? (media.getLocalScreenTrack?.() ?? null) : null) : (ctx.screenTracks.get(t.id) ?? null);
  const choice = chooseMedia({
    isOwn: own,
    suppress: form.suppress,
    cameraAvailable: own ? ctx.cameraOn : (media.isRemoteCameraAvailable?.(t.id, roomId) ?? true),
    cameraLive: isLive(cameraTrack),
    screenAvailable: own ? isLive(screenTrack) : media.isRemoteScreenShareAvailable ? media.isRemoteScreenShareAvailable(t.id, roomId) : isLive(screenTrack),
    screenLive: isLive(screenTrack),
    watched: ctx.watched.has(t.id),
    preferred: ctx.preferred.get(t.id),
    facingMode: ctx.facingMode,
  });
  const watch = () => {
    ctx.setPreferred((p) => new Map(p).set(t.id, 'screen'));
    if (!own && choice.selectedSource === 'screen') ctx.setWatched((w) => new Set(w).add(t.id));
  };
  const stopWatching = () => ctx.setWatched((w) => new Set([...w].filter((x) => x !== t.id)));
  const shownTrack = choice.shown === 'screen' ? screenTrack : choice.shown === 'camera' ? cameraTrack : null;
  const size = !own && shownTrack ? shownTrack.getSettings?.() : undefined;
  const receivedQualityHint = size?.width && size.height ? text('voice.receivedSize').replace('{width}', String(size.width)).replace('{height}', String(size.height)) : undefined;
  const onUserClick = ctx.onUserClick;
  const onUserContextMenu = ctx.onUserContextMenu;
  return (
    <VoiceUserItem
      key={t.id}
      user={own ? { ...t, deafened: ctx.deafened } : t}
      currentUserId={ctx.userId}
      userStatus={ctx.userStatuses?.[String(t.id)]}
      isSpeaking={ctx.speaking.has(t.id)}
      isCardLayout={form.card}
      isCompact={form.compact}
      isFocused={form.focused}
      fillContainer={form.fill}
      onSelect={form.onSelect}
      onUserClick={onUserClick ? (id) => onUserClick(id) : undefined}
      onUserContextMenu={
        onUserContextMenu ? (e, u) => onUserContextMenu(e, { id: u.id, username: u.username, display_name: u.display_name, avatar_url: u.avatar_url }) : undefined
      }
      videoTrack={shownTrack}
      receivedQualityHint={receivedQualityHint}
      mirrorVideo={choice.mirrorVideo}
      hasMedia={choice.hasMedia}
      isScreenShare={choice.shown === 'screen'}
      showWatchStreamButton={choice.showWatchStreamButton}
      isScreenConnecting={choice.isScreenConnecting}
      onWatchStream={watch}
      streamLabelText={text('voice.streamLabel').replace('{name}', displayNameOf(t) || 'Unknown')}
      isWatchingRemoteStream={!own && ctx.watched.has(t.id) && choice.hasScreen}
      onStopWatchingStream={stopWatching}
      stopWatchingStreamText={text('voice.stopWatchingStream')}
      mediaSourceControl={
        choice.canSwitchMedia ? (
          <MediaSourceSwitch
            source={choice.selectedSource}
            compact={form.compact}
            onChange={(s) => {
              ctx.setPreferred((p) => new Map(p).set(t.id, s));
              if (s === 'camera' && !own) stopWatching();
            }}
          />
        ) : undefined
      }
      {...extra?.(choice, own)}
    />
  );
}
