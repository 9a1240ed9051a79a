// The plain signed-in home, the frame's view while no chat view is registered: the title bar, the
// user and their servers, the onboarding hints, the inbox count and sign-out. It runs the
// session's services like any signed-in view (useSignedInSession).
import { useEffect, useState } from 'react';
import { loadOwnProfile, provisionalDisplayName } from '../api/sessionStart';
import { TITLEBAR_STRIP_HEIGHT, isDesktopShell } from '../bridge/platform';
import { formatTranslation, useTranslation } from '../i18n';
import { OnboardingHint, useOnboardingHints } from '../kit/onboarding';
import { ScrollArea } from '../kit/ScrollArea';
import { GuildRailSkeleton } from '../kit/skeletons';
import { StatusAvatar } from '../kit/StatusAvatar';
import { BellButton } from './BellButton';
import { DesktopTitleBar } from './TitleBar';
import { signedInFeatures } from './features';
import { askAndSignOut } from './signOut';
import { ToastStack } from './toasts';
import { useSignedInSession } from './useSignedInSession';
import './signedIn.css';

const sameId = (a: unknown, b: unknown) => a !== null && a !== undefined && String(a) === String(b);

export function SignedInHome() {
  const { t } = useTranslation();
  const session = useSignedInSession();
  const { guilds, guild, plainGuildId, selectPlainGuild, opened, viewError, setViewError, center, apiBase } = session;
  const [displayName, setDisplayName] = useState(provisionalDisplayName);
  const [avatarUrl, setAvatarUrl] = useState<string | null>(null);
  const hints = useOnboardingHints();

  useEffect(
    () =>
      loadOwnProfile((info) => {
        if (info.displayName) setDisplayName(info.displayName);
        setAvatarUrl(info.avatarUrl);
      }),
    [],
  );

  const signOut = async () => {
    const failure = await askAndSignOut();
    if (failure) setViewError(failure);
  };

  const welcomeSteps = [t.onboarding?.welcomeStep1, t.onboarding?.welcomeStep2, t.onboarding?.welcomeStep3].filter(
    (s): s is string => typeof s === 'string',
  );
  const hint = hints.isVisible('welcome') ? 'welcome' : guilds && guilds.length === 0 ? 'createServer' : 'selectChannel';

  return (
    <div className="signed-in-home" style={{ paddingTop: isDesktopShell() ? TITLEBAR_STRIP_HEIGHT : undefined }}>
      <DesktopTitleBar guild={guild ? { name: String(guild.name ?? ''), avatar_url: (guild.icon_url ?? guild.avatar_url ?? null) as string | null } : null} isDirectMessagesMode={!guild} />
      <PlainGuildRail guilds={guilds} selectedId={plainGuildId} onSelect={selectPlainGuild} />
      <main className="signed-in-home__main">
        <header className="signed-in-home__header">
          <StatusAvatar name={displayName} avatarUrl={avatarUrl} status="online" size={40} />
          <div className="signed-in-home__who">
            <div className="signed-in-home__name">{displayName}</div>
            <div className="signed-in-home__host">{apiBase.replace(/^https?:\/\//, '')}</div>
          </div>
          {(signedInFeatures().headerActions ?? []).map((Action, i) => (
            <Action key={i} />
          ))}
          <BellButton title={t.app?.notifications ?? ''} count={center.unreadCount} />
          <button type="button" className="kit-button kit-button--secondary kit-glass kit-opaque--tertiary" onClick={() => void signOut()}>
            {t.settings?.logout}
          </button>
        </header>
        {viewError && (
          <p className="signed-in-home__error" role="alert">
            {viewError}
          </p>
        )}
        <ScrollArea className="signed-in-home__scroll" viewportClassName="signed-in-home__body" fadeEdges>
          {opened && <OpenedNote opened={opened} />}
          <OnboardingHint
            id={hint}
            visible={hints.isVisible(hint)}
            onDismiss={hints.dismiss}
            onDismissAll={hints.dismissAll}
            steps={hint === 'welcome' ? welcomeSteps : undefined}
          />
        </ScrollArea>
      </main>
      <ToastStack toasts={center.toasts} onClose={center.closeToast} />
    </div>
  );
}

/** What the signed-out pages asked to open, while no view of its own can show it. */
export function OpenedNote({ opened }: { opened: NonNullable<ReturnType<typeof useSignedInSession>['opened']> }) {
  const { t } = useTranslation();
  return (
    <p className="signed-in-home__opened" role="status">
      {formatTranslation(opened.kind === 'user' ? t.app.openedDirectChat : t.app.openedPublic, { id: String(opened.id) })}
    </p>
  );
}

/** The servers as plain round buttons, for a frame without a guild layer's own rail. */
export function PlainGuildRail({ guilds, selectedId, onSelect }: { guilds: Record<string, unknown>[] | null; selectedId: number | string | null; onSelect: (id: number | string) => void }) {
  const { t } = useTranslation();
  return (
    <nav className="signed-in-home__rail" aria-label={t.nav.servers}>
      <ScrollArea className="signed-in-home__rail-scroll">
        {guilds === null ? (
          <div role="status" aria-label={t.common?.loading}>
            <GuildRailSkeleton />
          </div>
        ) : (
          <ul className="signed-in-home__guilds">
            {guilds.map((g) => (
              <li key={String(g.id)}>
                <button
                  type="button"
                  className={`signed-in-home__guild${sameId(g.id, selectedId) ? ' is-selected' : ''}`}
                  aria-pressed={sameId(g.id, selectedId)}
                  title={String(g.name ?? '')}
                  onClick={() => onSelect(g.id as number | string)}
                >
                  <StatusAvatar name={String(g.name ?? '')} avatarUrl={(g.icon_url ?? g.avatar_url ?? null) as string | null} showStatus={false} size={48} />
                </button>
              </li>
            ))}
          </ul>
        )}
      </ScrollArea>
    </nav>
  );
}
