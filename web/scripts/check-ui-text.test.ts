// @vitest-environment node
// The check of visible texts outside the dictionaries, run as CI runs it on small source trees:
// red on each kind of seeded literal with its file:line, green on what only looks like one.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, describe, expect, it } from 'vitest';

const script = fileURLToPath(new URL('./check-ui-text.mjs', import.meta.url));
const workDir = mkdtempSync(join(tmpdir(), 'ui-text-check-'));
afterAll(() => rmSync(workDir, { recursive: true, force: true }));

let trees = 0;
/** Writes the files into a fresh tree with its allow-list and runs the check on it. */
function check(files: Record<string, string>, allow: unknown[] = []) {
  const root = join(workDir, `tree-${++trees}`);
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(join(root, name, '..'), { recursive: true });
    writeFileSync(join(root, name), text);
  }
  const allowPath = join(root, '..', `allow-${trees}.json`);
  writeFileSync(allowPath, JSON.stringify(allow));
  const result = spawnSync(process.execPath, [script, '--root', root, '--allow', allowPath], { encoding: 'utf8' });
  return { code: result.status, lines: result.stdout.trim().split('\n') };
}

describe('the visible-text check', () => {
  it.each([
    ['JSX text', 'export const A = () => <p>Send file</p>;', 'a.tsx:1: JSX text: "Send file"'],
    ['a literal shown as a child, through a condition', "export const A = ({ ru }: { ru: boolean }) => <p>{ru ? t('x') : 'Hide pinned'}</p>;", 'a.tsx:1: JSX text: "Hide pinned"'],
    ['an aria-label', 'export const A = () => <button aria-label="reply" />;', 'a.tsx:1: aria-label attribute: "reply"'],
    ['a title in braces', "export const A = () => <button title={'Close'} />;", 'a.tsx:1: title attribute: "Close"'],
    ['a confirmation\'s texts', "appConfirm({ title: 'Delete?', confirmLabel: t('ok') });", 'a.tsx:1: appConfirm text: "Delete?"'],
    ['Cyrillic anywhere else', "export const label = 'Закреплённое сообщение';", 'a.tsx:1: Cyrillic literal: "Закреплённое сообщение"'],
    ['Cyrillic in a template', 'export const count = (n: number) => `${n} участников`;', 'a.tsx:1: Cyrillic literal: "… участников"'],
    ['Cyrillic handed to a call that is not a log', "showBanner('сеть пропала');", 'a.tsx:1: Cyrillic literal: "сеть пропала"'],
  ])('finds %s, with its file and line', (_what, source, line) => {
    const { code, lines } = check({ 'a.tsx': `// a fixture\n${source}` });
    expect(code).toBe(1);
    expect(lines[0]).toBe(line.replace(':1:', ':2:'));
  });

  it('passes what only looks like a visible text', () => {
    const { code, lines } = check({
      'ok.tsx': [
        "// Комментарий по-русски",
        "console.warn('[Toast] Не удалось показать уведомление:', 1);",
        "logConnectionEvent('ws', 'переподключение', { event: 'reconnect' });",
        "export const A = () => <p className=\"chat-view\" data-kind=\"text\">{t('app.send')} · {count} — 100%</p>;",
        "export const B = () => <img alt=\"\" title={name} aria-label={t('app.close')} />;",
      ].join('\n'),
      'ok.test.tsx': "export const C = () => <p>В тесте</p>;",
      'locales/ru.ts': "export const ru = { send: 'Отправить' };",
    });
    expect({ code, lines }).toEqual({ code: 0, lines: ['UI texts OK: every visible text comes from the dictionaries.'] });
  });

  it('lets an allow-listed text through, and reports an entry that no longer matches', () => {
    const files = { 'tray.ts': "export const LABEL = 'Открыть Tuvimo';" };
    const allowed = { file: 'tray.ts', text: 'Открыть Tuvimo', reason: 'the tray shows it before the page sends its own labels' };
    expect(check(files, [allowed]).code).toBe(0);
    const stale = { file: 'tray.ts', text: 'Выйти', reason: 'gone' };
    expect(check(files, [allowed, stale])).toEqual({
      code: 1,
      lines: ['allow-list entry matches nothing: tray.ts: "Выйти"', '0 visible text(s) outside the dictionaries, 1 stale allow-list entry'],
    });
  });

  it('refuses an allow-list entry without its reason', () => {
    const result = check({ 'a.ts': "export const X = 'Привет';" }, [{ file: 'a.ts', text: 'Привет', reason: ' ' }]);
    expect(result.code).not.toBe(0);
  });
});
