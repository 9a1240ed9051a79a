// The zh and ja interfaces end to end (see language-suite.mjs).
import { languageSuite } from './language-suite.mjs';

languageSuite(['zh', 'ja']);
