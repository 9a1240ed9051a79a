// "2 участника": the participant count with the noun in the form the interface language's plural
// rules ask for, and the number written the way that language writes it.
import type { TextKey } from '../../shell/api/deps';
import { getLocaleForLanguage, pluralForm } from '../../shell/i18n';

const FORMS = { One: 'voice.participantCountOne', Few: 'voice.participantCountFew', Many: 'voice.participantCountMany' } as const satisfies Record<string, TextKey>;

export function participantCountText(n: number, language: string, text: (key: TextKey) => string): string {
  const number = new Intl.NumberFormat(getLocaleForLanguage(language)).format(n);
  return text(FORMS[pluralForm(n, language)]).replace('{value}', number);
}
