// The fr and es interfaces end to end (see language-suite.mjs).
import { languageSuite } from './language-suite.mjs';

languageSuite(['fr', 'es']);
