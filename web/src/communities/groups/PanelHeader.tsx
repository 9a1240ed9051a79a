// The header of a conversation's profile panel (a group's, a public's): close, the title, and the
// button that opens the panel's menu below it.
import { useDictionaryText } from '../../shell/api/deps';
import { Icon } from '../../shell/kit/Icon';

export interface PanelHeaderProps {
  title: string;
  onClose: () => void;
  /** The test id of the menu button. */
  moreTestId: string;
  /** Opens the menu at the button's lower right corner. */
  onMore: (at: { x: number; y: number }) => void;
}

export function PanelHeader({ title, onClose, moreTestId, onMore }: PanelHeaderProps) {
  const t = useDictionaryText();
  return (
    <header className="group-panel__header">
      <button type="button" className="group-panel__icon-button" aria-label={t('app.close')} onClick={onClose}>
        <Icon name="close" size={16} />
      </button>
      <span className="group-panel__header-title">{title}</span>
      <button
        type="button"
        className="group-panel__icon-button"
        aria-label="…"
        data-testid={moreTestId}
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          onMore({ x: r.right, y: r.bottom + 4 });
        }}
      >
        <Icon name="menu-dots" size={16} />
      </button>
    </header>
  );
}
