// The bot mark beside a member's or user's name, in the interface language; an official bot's
// mark begins with a check mark and says so in its tooltip.
import { useDictionaryText } from '../../shell/api/deps';

export function BotBadge({ official, className }: { official: boolean; className: string }) {
  const t = useDictionaryText();
  return (
    <span className={className} title={official ? t('app.officialBot') : undefined}>
      {official ? '✓ ' : ''}
      {t('app.botBadge')}
    </span>
  );
}
