// A node:test reporter beside the TAP one: one line per test file, "seconds passed failed file",
// the file's whole time (its hooks included) as the runner measured it.
export default async function* fileTimes(source) {
  const tally = new Map();
  const of = (file) => tally.get(file) ?? tally.set(file, { pass: 0, fail: 0 }).get(file);
  for await (const event of source) {
    const { file, name, nesting, details } = event.data ?? {};
    if (!file) continue;
    if (event.type === 'test:pass' && nesting === 0 && name !== file) of(file).pass += 1;
    if (event.type === 'test:fail' && nesting === 0 && name !== file) of(file).fail += 1;
    if (event.type === 'test:complete' && name === file) {
      const t = of(file);
      yield `${(details.duration_ms / 1000).toFixed(1)} ${t.pass} ${t.fail} ${file}\n`;
    }
  }
}
