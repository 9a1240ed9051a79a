// The uk and de interfaces end to end (see language-suite.mjs).
import { languageSuite } from './language-suite.mjs';

languageSuite(['uk', 'de']);
