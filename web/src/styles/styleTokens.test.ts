// The style sheets draw colours only from custom properties the client defines: a colour read
// from a name nobody sets falls back to whatever its sheet wrote, the same in every theme.
import { readFileSync, readdirSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

const SOURCE = join(__dirname, '..');
const files = (readdirSync(SOURCE, { recursive: true }) as string[]).map((f) => join(SOURCE, f));
const read = (ending: RegExp) => files.filter((f) => ending.test(f) && !/\.test\.tsx?$/.test(f)).map((f) => ({ file: relative(SOURCE, f), text: readFileSync(f, 'utf8') }));

const COLOUR_PROPERTY = /^(color|background(-color)?|border(-(top|right|bottom|left))?(-color)?|outline(-color)?|fill|stroke|box-shadow|caret-color|text-decoration-color|accent-color)$/;

describe('style sheets', () => {
  const sheets = read(/\.css$/);
  const scripts = read(/\.tsx?$/);

  it('read colours only from custom properties a sheet declares or the client sets', () => {
    const defined = new Set<string>();
    for (const { text } of sheets) for (const m of text.matchAll(/(--[\w-]+)\s*:/g)) defined.add(m[1]);
    for (const { text } of scripts) for (const m of text.matchAll(/['"`](--[\w-]+)/g)) defined.add(m[1]);
    const unknown: string[] = [];
    for (const { file, text } of sheets) {
      for (const m of text.replace(/\/\*[\s\S]*?\*\//g, '').matchAll(/([\w-]+)\s*:\s*([^;{}]*)/g)) {
        if (!COLOUR_PROPERTY.test(m[1])) continue;
        for (const read of m[2].matchAll(/var\((--[\w-]+)/g)) if (!defined.has(read[1])) unknown.push(`${file}: ${m[1]} reads ${read[1]}`);
      }
    }
    expect(unknown).toEqual([]);
  });
});
