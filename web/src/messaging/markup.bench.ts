// Tokenizing hostile repetitions of one rule against a plain letter run of the same length: a
// rule that backtracks or rescans shows as a ratio of hundreds. Run: npx vitest bench src/messaging
import { bench, describe } from 'vitest';
import { tokenize } from './markup';

const LENGTH = 4000;
const inputs: Record<string, string> = { letters: 'a'.repeat(LENGTH) };
for (const unit of ['`', '[', '**', '<@', 'http://', '[a](http://', '```a', '<:a', '#/invite/', '@a']) {
  inputs[unit] = unit.repeat(Math.ceil(LENGTH / unit.length)).slice(0, LENGTH);
}

describe('tokenize 4,000 characters', () => {
  for (const [name, text] of Object.entries(inputs)) bench(name, () => void tokenize(text));
});
