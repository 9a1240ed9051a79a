// The accept button of a friend request's inbox entry: it finds the open request from that user
// and accepts it; a request no longer open (accepted or withdrawn elsewhere) leaves the button.
import { useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { socialApi } from '../socialApi';

type Step = 'idle' | 'working' | 'accepted' | 'gone' | 'failed';

export function FriendRequestAccept({ userId }: { userId: number }) {
  const t = useDictionaryText();
  const [step, setStep] = useState<Step>('idle');
  if (step === 'gone') return null;
  if (step === 'accepted') return <span className="inbox__accepted">{t('app.alreadyFriends')}</span>;
  const accept = async () => {
    setStep('working');
    try {
      const { incoming } = await socialApi.getFriendRequests();
      const request = (incoming ?? []).find((r) => r.user?.id === userId);
      if (!request) return setStep('gone');
      await socialApi.acceptFriendRequest(request.id);
      setStep('accepted');
    } catch {
      setStep('failed');
    }
  };
  return (
    <button type="button" className="inbox__action inbox__action--accept" disabled={step === 'working'} title={step === 'failed' ? t('errors.connectionError') : undefined} onClick={() => void accept()}>
      {step === 'working' ? '...' : t('app.acceptRequest')}
    </button>
  );
}
