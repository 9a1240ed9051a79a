// @vitest-environment node
// The unit tests are written for a fresh context per file. Two files that each leave a mark on the
// document, the globals and the module cache, and each fail on the other's mark, are run with this
// configuration at one worker, where Vitest would otherwise run them in one context.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, expect, it } from 'vitest';

const web = fileURLToPath(new URL('../../..', import.meta.url));
const dir = mkdtempSync(join(tmpdir(), 'one-worker-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

const fixture = (name: string) => `
import { expect, it, vi } from 'vitest';
vi.mock('./value', () => ({ value: '${name}' }));
const { read } = await import('./reader');

it('meets nothing another file left', () => {
  expect(document.body.children.length).toBe(0);
  expect(localStorage.length).toBe(0);
  expect((globalThis as { mark?: string }).mark).toBeUndefined();
  expect(read()).toBe('${name}');
  document.body.append(document.createElement('div'));
  localStorage.setItem('mark', '${name}');
  (globalThis as { mark?: string }).mark = '${name}';
});
`;

it('at one worker each file still meets a fresh document, globals and modules', () => {
  writeFileSync(join(dir, 'value.ts'), "export const value = 'real';\n");
  writeFileSync(join(dir, 'reader.ts'), "import { value } from './value';\nexport const read = () => value;\n");
  writeFileSync(join(dir, 'first.test.ts'), fixture('first'));
  writeFileSync(join(dir, 'second.test.ts'), fixture('second'));
  // The suite's own configuration, on these two files and without its setup file.
  writeFileSync(
    join(dir, 'vitest.config.mts'),
    `import base from ${JSON.stringify(join(web, 'vite.config.ts'))};
export default { ...base, root: ${JSON.stringify(dir)}, test: { ...base.test, include: ['*.test.ts'], setupFiles: [] } };
`,
  );
  // The outer run's worker variables would make the inner run think it is one of its workers; its
  // summary is read without colours.
  const env = { ...Object.fromEntries(Object.entries(process.env).filter(([name]) => !name.startsWith('VITEST') && name !== 'FORCE_COLOR')), NO_COLOR: '1' };
  const run = spawnSync(
    process.execPath,
    [join(web, 'node_modules/vitest/vitest.mjs'), 'run', '--config', join(dir, 'vitest.config.mts'), '--maxWorkers=1', '--reporter=dot'],
    { cwd: dir, env, encoding: 'utf8', timeout: 120_000 },
  );
  const output = `${run.stdout}${run.stderr}`;
  expect(output).toMatch(/Test Files +2 passed \(2\)/);
  expect(run.status, output).toBe(0);
}, 150_000);
