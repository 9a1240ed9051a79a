// A node:test reporter beside the TAP one: one line per test file, "seconds passed failed file",
// the file's whole time (its hooks included) as the runner measured it, and its cases (not the
// suites that hold them). A file's own entry can come before its cases' reports, so the lines are
// written once the run has ended.
export default async function* fileTimes(source) {
  const tally = new Map();
  const of = (file) => tally.get(file) ?? tally.set(file, { pass: 0, fail: 0, seconds: null }).get(file);
  for await (const event of source) {
    const { file, name, details } = event.data ?? {};
    if (!file) continue;
    const isCase = name !== file && details?.type !== 'suite';
    if (event.type === 'test:pass' && isCase) of(file).pass += 1;
    if (event.type === 'test:fail' && isCase) of(file).fail += 1;
    if (event.type === 'test:complete' && name === file) of(file).seconds = details.duration_ms / 1000;
  }
  for (const [file, t] of tally) if (t.seconds !== null) yield `${t.seconds.toFixed(1)} ${t.pass} ${t.fail} ${file}\n`;
}
