// One part of the reduced atlas that CI runs: its screens open, and it shows no finding but the
// known ones.
import assert from 'node:assert/strict';
import { KNOWN_FINDINGS, isKnown } from './known-findings.mjs';
import { describeFinding, runAtlas, saveFindings } from './run.mjs';

export async function checkAtlas(configs, stem) {
  const { findings } = await runAtlas({ configs });
  await saveFindings(findings, stem);
  const unreachable = findings.filter((f) => f.check === 'unreachable');
  assert.deepEqual(unreachable.map(describeFinding), [], 'screens that did not open');
  const fresh = findings.filter((f) => !isKnown(f));
  const stale = KNOWN_FINDINGS.filter((k) => !findings.some((f) => k.matches(f)));
  if (stale.length) console.log(`known findings this part no longer sees (off the list once no part does): ${stale.map((k) => k.label).join('; ')}`);
  // Every one printed: the assertion's own listing cuts a long list short.
  for (const f of fresh) console.log(`unexpected: ${describeFinding(f)}`);
  assert.deepEqual(fresh.map(describeFinding), [], 'findings not on the known list');
}
