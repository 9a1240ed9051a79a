// Opening a result that lives on another host: a person through a direct chat by address, a
// guild or public by joining through the home host; the new session is checked on the other
// host before the client moves there.
import { universalFetch } from '../../shell/api/requestCore';
import { dictionaryText } from '../../shell/api/deps';
import { withoutTrailingSlash, type HostRecord } from '../../shell/api/hosts';
import { formatTranslation } from '../../shell/i18n/useTranslation';
import { joinRemoteGuild, openDmByAddress, type RemoteJoinAnswer } from '../../shell/invite/communityApi';
import { activateGuildHost } from '../../shell/otherHosts';
import type { ResultHost, SearchGuild, SearchPublic, SearchUser } from './searchModel';
import { isRecord } from '../../shell/core/isRecord';

export const PROFILE_CHECK_MS = 6000;

export interface RemoteOpenSteps {
  join: typeof joinRemoteGuild;
  openDm: typeof openDmByAddress;
  /** GET /api/profile on the other host with its token; answers the body. */
  profile: (apiBase: string, token: string, signal: AbortSignal) => Promise<unknown>;
  enter: (host: HostRecord, token: string, id: number | string, kind: 'guild' | 'public') => void;
}

export const remoteSteps: RemoteOpenSteps = {
  join: joinRemoteGuild,
  openDm: openDmByAddress,
  profile: (apiBase, token, signal) =>
    universalFetch<unknown>(`${withoutTrailingSlash(apiBase)}/api/profile`, { headers: { Authorization: `Bearer ${token}` }, signal, redirect: 'error' }),
  enter: activateGuildHost,
};

const hostLabel = (host: ResultHost | HostRecord | undefined) => String(host?.display_name || host?.hostname || '');

/** The person's direct chat on the home host: answers the local user id to open. */
export async function openRemoteUser(user: SearchUser, steps: RemoteOpenSteps = remoteSteps): Promise<number | string> {
  const answer = await steps.openDm(`@${user.username ?? ''}#${user.host?.hostname ?? ''}`);
  return answer.user.id;
}

/** Joins through the home host, checks the session on the other host, then enters it there. */
export async function openRemoteCommunity(entry: SearchGuild | SearchPublic, kind: 'guild' | 'public', steps: RemoteOpenSteps = remoteSteps): Promise<void> {
  const answer: RemoteJoinAnswer = await steps.join(entry.host?.hostname ?? '', entry.slug ?? '', kind);
  const joined = kind === 'public' ? answer?.public : answer?.guild;
  const id = joined?.id;
  if (id === undefined || id === null || id === '') throw new Error(dictionaryText('app.searchNoCommunity'));
  const host = (isRecord(answer.host) ? answer.host : {}) as HostRecord;
  const base = typeof host.api_base_url === 'string' ? host.api_base_url : (entry.host?.api_base_url ?? '');
  const failure = () => {
    const text = dictionaryText('auth.hostConnectError') || dictionaryText('errors.connectionError');
    return new Error(formatTranslation(text, { host: hostLabel(host) || hostLabel(entry.host) }));
  };
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROFILE_CHECK_MS);
  try {
    const profile = await steps.profile(base, answer.token, controller.signal);
    const user = isRecord(profile) && isRecord(profile.user) ? profile.user : null;
    if (!user || user.id === undefined || user.id === null) throw new Error('no user');
  } catch {
    // No user in the answer, a refusal, a time-out: all read as a host that cannot be reached.
    throw failure();
  } finally {
    clearTimeout(timer);
  }
  steps.enter({ ...host, api_base_url: base, display_name: hostLabel(host) } as HostRecord, answer.token, id, kind);
}
