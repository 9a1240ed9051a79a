// The counted-noun key of a guild's member count, by the interface language's plural rules.
import { getCurrentLanguage, pluralForm } from '../../shell/i18n';

const KEYS = { One: 'app.membersCountOne', Few: 'app.membersCountFew', Many: 'app.membersCountMany' } as const;

export const membersCountKey = (n: number, language = getCurrentLanguage()) => KEYS[pluralForm(n, language)];
