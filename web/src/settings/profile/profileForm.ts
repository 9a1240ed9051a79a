// The profile form the dialog loads on every opening and writes on close: reading the server's
// answer (missing fields read as defaults), the username's cleaning, and the body of the save.

export interface ProfileForm {
  username: string;
  originalUsername: string;
  profileHost: string;
  email: string;
  displayName: string;
  avatarUrl: string;
  bannerUrl: string;
  aboutMe: string;
  privacyDm: string;
  privacyProfile: string;
  privacyCall: string;
  privacySearch: string;
  lastSeenPrivacy: string;
  dirty: boolean;
  profileError: string;
  savingProfile: boolean;
}

export const INITIAL_PROFILE_FORM: Readonly<ProfileForm> = Object.freeze({
  username: '',
  originalUsername: '',
  profileHost: '',
  email: '',
  displayName: '',
  avatarUrl: '',
  bannerUrl: '',
  aboutMe: '',
  privacyDm: 'everyone',
  privacyProfile: 'public',
  privacyCall: 'everyone',
  privacySearch: 'everyone',
  lastSeenPrivacy: 'everyone',
  dirty: false,
  profileError: '',
  savingProfile: false,
});

type Loose = Record<string, unknown>;
const record = (v: unknown): Loose => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Loose) : {});
const str = (v: unknown): string => (typeof v === 'string' ? v : '');
const firstText = (...values: unknown[]): string => {
  for (const v of values) if (typeof v === 'string' && v) return v;
  return '';
};

/** The form filled from a GET /api/profile answer; `dirty` and the error are cleared. */
export function formFromProfile(answer: unknown, previous: ProfileForm = INITIAL_PROFILE_FORM): ProfileForm {
  const user = record(record(answer).user);
  const profile = record(record(answer).profile);
  const username = str(user.username);
  return {
    ...previous,
    username,
    originalUsername: username,
    profileHost: firstText(user.home_host, user.hostname, user.host_login),
    email: str(user.email),
    displayName: firstText(profile.display_name, user.username),
    avatarUrl: str(profile.avatar_url),
    bannerUrl: str(profile.banner_url),
    aboutMe: str(profile.about_me),
    // Taken unchanged: a profile without these leaves them empty, and the save then omits them.
    privacyDm: str(profile.privacy_dm),
    privacyProfile: str(profile.privacy_profile),
    privacyCall: firstText(profile.privacy_call) || 'everyone',
    privacySearch: firstText(profile.privacy_search) || 'everyone',
    lastSeenPrivacy: firstText(profile.last_seen_privacy) || 'everyone',
    dirty: false,
    profileError: '',
  };
}

/** What the username field keeps of a typed text: lower case, a-z, 0-9 and "_". */
export function cleanUsername(text: string): string {
  return text.toLowerCase().replace(/[^a-z0-9_]/g, '');
}

export type SaveBody = { body: Record<string, unknown> } | { tooShort: true };

/** The PUT /api/profile body of a save on close, or the local refusal of a short username. */
export function profileSaveBody(form: ProfileForm): SaveBody {
  const u = cleanUsername(form.username.trim());
  const renamed = u !== form.originalUsername.toLowerCase();
  if (renamed && (u.length < 3 || u.length > 50)) return { tooShort: true };
  const body: Record<string, unknown> = {};
  if (renamed) body.username = u;
  body.display_name = form.displayName || null;
  body.avatar_url = form.avatarUrl || null;
  body.banner_url = form.bannerUrl || null;
  body.about_me = form.aboutMe || null;
  const privacy: Array<[string, string]> = [
    ['privacy_dm', form.privacyDm],
    ['privacy_profile', form.privacyProfile],
    ['privacy_call', form.privacyCall],
    ['privacy_search', form.privacySearch],
    ['last_seen_privacy', form.lastSeenPrivacy],
  ];
  for (const [key, value] of privacy) if (value) body[key] = value;
  return { body };
}

/** "@name#host", "@name" without a host, "—" without a name. */
export function profileAddress(username: string, host: string): string {
  if (!username) return '—';
  return `@${username}${host ? `#${host}` : ''}`;
}

/** The username, display name and avatar of a profile answer, for the own-status panel. */
export function profileIdentity(answer: unknown): { username: string; displayName: string; avatarUrl: string | null } {
  const user = record(record(answer).user);
  const profile = record(record(answer).profile);
  return { username: str(user.username), displayName: str(user.display_name), avatarUrl: typeof profile.avatar_url === 'string' ? profile.avatar_url : null };
}
