// The signed-in client's main screen as the chat view lays it out: the desktop title bar as a
// fixed strip with everything else pushed below it, the guild rail, the chat view's columns (its
// lists, the main area, the member list) and the toasts. The screen fills the window and never
// scrolls itself: each list scrolls on its own. It runs the session's services for as long as it
// is shown (the frame's useSignedInSession).
import type { ReactNode } from 'react';
import { useTranslation } from '../shell/i18n';
import { TITLEBAR_STRIP_HEIGHT, isDesktopShell } from '../shell/bridge/platform';
import { OnboardingHint, useOnboardingHints } from '../shell/kit/onboarding';
import { ScrollArea } from '../shell/kit/ScrollArea';
import { BellButton } from '../shell/signedIn/BellButton';
import { signedInFeatures } from '../shell/signedIn/features';
import { OpenedNote, PlainGuildRail } from '../shell/signedIn/SignedInHome';
import { DesktopTitleBar } from '../shell/signedIn/TitleBar';
import { ToastStack } from '../shell/signedIn/toasts';
import { useSignedInSession, type SignedInChatSlot } from '../shell/signedIn/useSignedInSession';

export interface ChatMainSlots {
  /** The buttons every main area's header ends with (the global search, the bell). */
  actions: ReactNode;
  /** The main area while nothing is selected: the onboarding tip or its text. */
  idle: (guildOn: boolean) => ReactNode;
  /** A guild chosen on the plain rail (no guild layer): its channels are listed. */
  plainGuildId: number | string | null;
  viewError: string;
}

export function ChatScreen({ slot, children }: { slot: SignedInChatSlot; children: (slots: ChatMainSlots) => ReactNode }) {
  const { t } = useTranslation();
  const session = useSignedInSession(slot);
  const { guild, guilds, center } = session;
  const actions = (
    <>
      {(signedInFeatures().headerActions ?? []).map((Action, i) => (
        <Action key={i} />
      ))}
      <BellButton title={t.app?.notifications ?? ''} count={center.unreadCount} />
    </>
  );
  return (
    <div className="chat-screen" style={{ paddingTop: isDesktopShell() ? TITLEBAR_STRIP_HEIGHT : undefined }}>
      <DesktopTitleBar guild={guild ? { name: String(guild.name ?? ''), avatar_url: (guild.icon_url ?? guild.avatar_url ?? null) as string | null } : null} isDirectMessagesMode={!guild} />
      {slot.guilds ? (
        <div className="chat-screen__rail">{slot.guilds.renderRail()}</div>
      ) : (
        <PlainGuildRail guilds={guilds} selectedId={session.plainGuildId} onSelect={session.selectPlainGuild} />
      )}
      {children({
        actions,
        plainGuildId: session.plainGuildId,
        viewError: session.viewError,
        idle: (guildOn) => <ChatTips guildOn={guildOn} noGuilds={guilds !== null && guilds.length === 0} opened={session.opened} />,
      })}
      <ToastStack toasts={center.toasts} onClose={center.closeToast} />
    </div>
  );
}

/** The main area with nothing selected: the tip that fits, or its text once the tips are dismissed. */
function ChatTips({ guildOn, noGuilds, opened }: { guildOn: boolean; noGuilds: boolean; opened: ReturnType<typeof useSignedInSession>['opened'] }) {
  const { t } = useTranslation();
  const hints = useOnboardingHints();
  const o = t.onboarding;
  const steps = (...keys: Array<string | undefined>) => keys.filter((s): s is string => typeof s === 'string');
  // A guild on view asks for a channel; else the first steps, a first server, or a conversation.
  const hint = guildOn ? 'selectChannel' : hints.isVisible('welcome') ? 'welcome' : noGuilds && hints.isVisible('createServer') ? 'createServer' : 'dmEmpty';
  const hintSteps = hint === 'welcome' ? steps(o?.welcomeStep1, o?.welcomeStep2, o?.welcomeStep3) : hint === 'dmEmpty' ? steps(o?.dmStep1, o?.dmStep2) : undefined;
  const fallback = (o as Record<string, { description?: string } | undefined> | undefined)?.[hint]?.description;
  return (
    <ScrollArea className="chat-main__idle" viewportClassName="chat-main__idle-body" fadeEdges>
      {opened && <OpenedNote opened={opened} />}
      {hints.isVisible(hint) ? (
        <OnboardingHint id={hint} visible onDismiss={hints.dismiss} onDismissAll={hints.dismissAll} steps={hintSteps} />
      ) : (
        <p className="chat-main__idle-text">{fallback}</p>
      )}
    </ScrollArea>
  );
}
