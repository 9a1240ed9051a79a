import { describe, expect, it } from 'vitest';
import ru from '../../locales/ru.json';
import en from '../../locales/en.json';
import uk from '../../locales/uk.json';
import { participantCountText } from './participantCount';

const dictionaries = { ru, en, uk } as const;

describe('participant count', () => {
  it.each([
    ['ru', [1, 2, 5, 21, 1000], ['1 участник', '2 участника', '5 участников', '21 участник', '1 000 участников']],
    ['uk', [2, 11], ['2 учасники', '11 учасників']],
    ['en', [1, 2], ['1 participant', '2 participants']],
  ] as const)('in %s', (language, counts, texts) => {
    const voice = dictionaries[language].voice as Record<string, string>;
    const text = (key: string) => voice[key.replace('voice.', '')]!;
    expect(counts.map((n) => participantCountText(n, language, text).replace(/\s/g, ' '))).toEqual(texts);
  });
});
