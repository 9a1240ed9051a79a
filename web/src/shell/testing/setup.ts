// Runs before every web unit test: each test starts as a freshly loaded page would, reading the
// selected host from storage rather than from an earlier test's copy.
import { beforeEach } from 'vitest';
import { rereadSelectedHost } from '../api/hosts';
import { loadDictionaries } from '../i18n/useTranslation';

// Pages load their dictionary before they draw; tests render at once, so both are at hand.
await Promise.all([loadDictionaries('ru'), loadDictionaries('en')]);

beforeEach(() => {
  rereadSelectedHost();
});
