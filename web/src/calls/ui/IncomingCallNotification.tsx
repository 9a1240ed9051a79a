// The banner of an incoming call: who calls, accept and decline. Both buttons stop the ring first.
import { createPortal } from 'react-dom';
import { useDictionaryText } from '../../shell/api/deps';
import { isDesktopShell } from '../../shell/bridge/platform';
import { Icon } from '../../shell/kit/Icon';
import { StatusAvatar } from '../../shell/kit/StatusAvatar';
import { CallAudio } from '../callAudio';

export interface IncomingCallProps {
  initiatorName: string;
  initiatorAvatar: string | null;
  callType: string;
  onAccept: () => void;
  onReject: () => void;
}

const stopRing = () => CallAudio.stopIncomingCall().catch(() => {});

export function IncomingCallNotification({ initiatorName, initiatorAvatar, callType, onAccept, onReject }: IncomingCallProps) {
  const text = useDictionaryText();
  const top = isDesktopShell() ? '40px' : 'calc(env(safe-area-inset-top, 0px) + 16px)';
  return createPortal(
    <div className="call-incoming" role="alertdialog" aria-label={text('app.incomingCall')} style={{ top }}>
      <StatusAvatar name={initiatorName} avatarUrl={initiatorAvatar} showStatus={false} size={48} />
      <div className="call-incoming__text">
        <div className="call-incoming__title">
          <Icon name="call" size={14} color="currentColor" />
          {callType === 'direct' ? text('app.incomingCall') : text('call.groupCall')}
        </div>
        <div className="call-incoming__who">{text('app.callingYou').replace('{name}', initiatorName)}</div>
      </div>
      <button
        type="button"
        className="call-incoming__accept"
        aria-label={text('app.acceptCall')}
        title={text('app.acceptCall')}
        onClick={() => void stopRing().then(onAccept)}
      >
        <Icon name="call" size={18} color="currentColor" />
        <span>{text('app.acceptCall')}</span>
      </button>
      <button
        type="button"
        className="call-incoming__decline"
        aria-label={text('app.declineCall')}
        title={text('app.declineCall')}
        onClick={() => void stopRing().then(onReject)}
      >
        <Icon name="phone-cross" size={18} color="currentColor" />
        <span>{text('app.declineCall')}</span>
      </button>
    </div>,
    document.body,
  );
}
