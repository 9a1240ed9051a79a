// The settings' list of blocked users: read when the privacy section opens, one unblock at a time.
import { useCallback, useState } from 'react';
import { socialApi } from '../../communities/socialApi';
import { useTranslation, type Dictionary } from '../../shell/i18n';
import type { BlockedUser } from './PrivacySection';

export function useBlockedUsers() {
  const texts = useTranslation().t as Dictionary;
  const [blockedUsers, setBlockedUsers] = useState<BlockedUser[]>([]);
  const [loadingBlocked, setLoadingBlocked] = useState(false);
  const [blockedError, setBlockedError] = useState('');

  const loadBlocked = useCallback(async () => {
    setLoadingBlocked(true);
    setBlockedError('');
    try {
      const answer = await socialApi.getBlockedUsers();
      setBlockedUsers(Array.isArray(answer?.blocked_users) ? (answer.blocked_users as BlockedUser[]) : []);
    } catch (e) {
      console.error('Failed to load blocked users:', e);
      setBlockedError(texts.errors.failedToLoad);
    } finally {
      setLoadingBlocked(false);
    }
  }, [texts]);

  const unblock = useCallback(async (userId: number | string) => {
    try {
      await socialApi.unblockUser(userId);
      setBlockedUsers((list) => list.filter((u) => String(u.user_id) !== String(userId)));
    } catch (e) {
      console.error('Failed to unblock user:', e);
    }
  }, []);

  return { blockedUsers, loadingBlocked, blockedError, setBlockedError, loadBlocked, unblock };
}
