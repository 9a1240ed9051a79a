// The head of a call view: what the call is, how it stands, the link quality and the expand
// switch, with the view's last error below it.
import { useDictionaryText } from '../../shell/api/deps';
import { Icon } from '../../shell/kit/Icon';
import type { CallManager } from '../CallManager';
import { ConnectionQualityIndicator } from './connectionQuality';

export interface CallViewHeaderProps {
  icon: string;
  title: string;
  /** The full title on hover, where a long one is cut. */
  titleHint?: string;
  status: string;
  client: CallManager | null;
  connected: boolean;
  bitrate: number;
  isPanelExpanded: boolean;
  /** Absent where the view cannot expand (the phone overlay). */
  onTogglePanelExpand?: () => void;
  error: string;
}

export function CallViewHeader(p: CallViewHeaderProps) {
  const text = useDictionaryText();
  const expandLabel = p.isPanelExpanded ? text('voice.collapsePanel') : text('voice.expandPanel');
  return (
    <>
      <header className="call-panel__header">
        <Icon name={p.icon} size={20} color="currentColor" />
        <div className="call-panel__titles">
          <div className="call-panel__title" title={p.titleHint}>
            {p.title}
          </div>
          {p.status && <div className="call-panel__status">{p.status}</div>}
        </div>
        <ConnectionQualityIndicator client={p.client} connected={p.connected} bitrate={p.bitrate} />
        {p.onTogglePanelExpand && (
          <button type="button" className="call-panel__expand" title={expandLabel} aria-label={expandLabel} onClick={p.onTogglePanelExpand}>
            <Icon name={p.isPanelExpanded ? 'minimize' : 'maximize'} size={16} color="currentColor" />
          </button>
        )}
      </header>
      {p.error && (
        <div className="call-panel__error" role="alert">
          {p.error}
        </div>
      )}
    </>
  );
}
