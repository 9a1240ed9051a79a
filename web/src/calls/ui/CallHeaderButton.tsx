// The call button of an open conversation's header: a direct conversation's only while calling
// the partner is allowed (their `privacy_call` and the friendship), a group conversation's always.
import { useEffect, useState } from 'react';
import { api } from '../../shell/api/api';
import { useDictionaryText } from '../../shell/api/deps';
import { Icon } from '../../shell/kit/Icon';
import { mayCallUser } from '../../communities/profiles/callRule';
import { socialApi } from '../../communities/socialApi';
import type { CallHeaderProps } from '../../messaging/callView';
import { startDirectCall, startGroupCall } from '../callFlow';
import { currentUserId } from '../voiceSocket';

/** Whether the user may call `partnerId`: null while the answer is pending. */
export async function mayCallPartner(partnerId: number): Promise<boolean> {
  try {
    const [profile, friendship] = await Promise.all([api.getUserProfile(partnerId), socialApi.getFriendshipStatus(partnerId).catch(() => null)]);
    return mayCallUser(profile, (friendship as { status?: string } | null)?.status ?? 'none');
  } catch {
    return false;
  }
}

export function CallHeaderButton({ channelId, partnerId, isGroup }: CallHeaderProps) {
  const text = useDictionaryText();
  const [allowed, setAllowed] = useState<boolean | null>(null);
  const own = partnerId !== null && partnerId === currentUserId();
  useEffect(() => {
    setAllowed(null);
    if (isGroup || partnerId === null || own) return;
    let stale = false;
    void mayCallPartner(partnerId).then((ok) => !stale && setAllowed(ok));
    return () => {
      stale = true;
    };
  }, [partnerId, isGroup, own]);
  if (!isGroup && (partnerId === null || own || allowed !== true)) return null;
  return (
    <button
      type="button"
      className="call-header-button"
      aria-label={text('app.call')}
      title={text('app.call')}
      onClick={() => void (isGroup ? startGroupCall(channelId) : startDirectCall(partnerId!))}
    >
      <Icon name="call" size={18} color="currentColor" />
    </button>
  );
}
