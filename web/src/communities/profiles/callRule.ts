// Who may call whom, as the profile window, the user menu and a direct chat's header decide
// it: no readable profile, no call; otherwise the user's `privacy_call` ("everyone" when absent).
import type { FriendshipState } from '../socialApi';

export function mayCallUser(profile: unknown, friendship: FriendshipState | string | null | undefined): boolean {
  if (!profile || typeof profile !== 'object') return false;
  const part = (profile as { profile?: unknown }).profile;
  const rule = part && typeof part === 'object' ? (part as { privacy_call?: unknown }).privacy_call : undefined;
  if (rule === 'noone') return false;
  if (rule === 'friends') return friendship === 'friends';
  return true;
}
