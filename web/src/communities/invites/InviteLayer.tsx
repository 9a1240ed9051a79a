// The invite side beside the chat view: the invite dialog on the "/invite/…" route, the
// add-server dialog of the rail, and the pending link to a shared channel, which opens that
// channel once its guild is listed on the current host (at the linked message, when it names one).
import { useEffect, useSyncExternalStore } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { getApiUrl } from '../../shell/api/addresses';
import { withoutTrailingSlash } from '../../shell/api/hosts';
import { sessionRemove } from '../../shell/core/storage';
import { decodeRouteParameter } from '../../shell/invite/pending';
import { PENDING_SHARED_CHANNEL_KEY, SHARED_CHANNEL_EVENT, readPendingSharedChannel } from '../../shell/links/shareLinks';
import { openChannel } from '../../messaging/channelJump';
import { openAdminDialog } from '../admin/AdminLayer';
import { selectTextChannel } from '../guildChannels';
import { createGuild } from '../guildOperations';
import { enterDirectMessages, loadGuilds, selectGuild } from '../guildSelection';
import { getGuildState, subscribeGuildState } from '../guildStore';
import { InviteModal } from './InviteModal';
import { getPublicState, openPublic } from '../publics/publicStore';
import { ServerOrJoinGuildDialog } from './ServerOrJoinGuildDialog';

type Id = number | string;

/** Opens a guild the user has just joined (or was already in), once the list holds it. */
export function openJoinedGuild(guildId: Id): void {
  const id = Number(guildId);
  if (!Number.isSafeInteger(id) || id <= 0) return;
  if (getGuildState().guilds.some((g) => g.id === id)) {
    selectGuild(id);
    return;
  }
  // The join just happened: a list read before it is still in flight may not hold the guild.
  void loadGuilds({ fresh: true }).then(() => selectGuild(id));
}

const inviteRoute = (code: string) => {
  window.location.hash = `/invite/${encodeURIComponent(code)}`;
};

export function openServerOrJoinDialog(): void {
  openAdminDialog({
    kind: 'custom',
    render: (close) => (
      <ServerOrJoinGuildDialog
        open
        onClose={close}
        onCreate={async (fields) => {
          if (!(await createGuild(fields))) throw new Error('');
        }}
        onJoin={openJoinedGuild}
        onInvitePasted={inviteRoute}
        guildIds={getGuildState().guilds.map((g) => g.id)}
        publicIds={getPublicState().subscriptions.map((p) => p.id)}
        onOpenPublic={(id) => {
          enterDirectMessages();
          openPublic(Number(id));
        }}
      />
    ),
  });
}

/** Opens the pending shared channel when it names a guild of this host: the guild, then the channel. */
export function followPendingSharedChannel(): void {
  const pending = readPendingSharedChannel();
  if (!pending || !pending.guildId || !pending.channelId || !pending.apiBase) return;
  if (withoutTrailingSlash(pending.apiBase) !== withoutTrailingSlash(getApiUrl())) return;
  const s = getGuildState();
  // A guild just joined shows in the list once it is read again.
  if (!s.guilds.some((g) => g.id === pending.guildId)) return;
  if (s.selectedGuildId !== pending.guildId) {
    selectGuild(pending.guildId);
    return;
  }
  const channel = s.channels.find((c) => c.id === pending.channelId);
  if (!channel) return;
  sessionRemove(PENDING_SHARED_CHANNEL_KEY);
  if (channel.type !== 'text') return;
  selectTextChannel(channel);
  // A link to a message: the open channel's list then fetches back to it and scrolls there.
  if (pending.messageId) void openChannel(channel.id, pending.messageId);
}

function useGuildIds(): Id[] {
  const guilds = useSyncExternalStore(subscribeGuildState, () => getGuildState().guilds);
  return guilds.map((g) => g.id);
}

export function InviteLayer() {
  const location = useLocation();
  const navigate = useNavigate();
  const guildIds = useGuildIds();

  useEffect(() => {
    followPendingSharedChannel();
    const stop = subscribeGuildState(followPendingSharedChannel);
    window.addEventListener(SHARED_CHANNEL_EVENT, followPendingSharedChannel);
    return () => {
      stop();
      window.removeEventListener(SHARED_CHANNEL_EVENT, followPendingSharedChannel);
    };
  }, []);

  const match = /^\/invite\/([^/]+)\/?$/.exec(location.pathname);
  if (!match) return null;
  const code = decodeRouteParameter(match[1]);
  if (!code) return null;
  const home = () => navigate('/', { replace: true });
  return (
    <InviteModal
      key={code}
      code={code}
      guildIds={guildIds}
      onClose={home}
      onJoined={(id) => {
        openJoinedGuild(id);
        home();
      }}
    />
  );
}
