// The node's connections keep sending to a peer whose consent answers stop coming in time (a
// starved browser), where the WebRTC library would end their sending 30 s after the last one.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { fileURLToPath } from "node:url";
import { test } from "node:test";
import { promisify } from "node:util";

test("a connection kept by the node has no consent expiry running, and sends while the peer's answers stop", async () => {
  const { stdout } = await promisify(execFile)(process.execPath, [fileURLToPath(new URL("consent-pair.mjs", import.meta.url))], { timeout: 20000 });
  const seen = JSON.parse(stdout.trim().split("\n").at(-1));
  // Without it, the library's expiry is under way (the check that the pair sees the library's
  // consent at all).
  assert.equal(seen.plainExpiryRuns, true, "the library's consent expiry runs on a plain connection");
  assert.deepEqual(
    { keptExpiryRuns: seen.keptExpiryRuns, sendsWithoutAnswers: seen.sendsWithoutAnswers, keptExpiryRunsLater: seen.keptExpiryRunsLater, sendsAfterRestart: seen.sendsAfterRestart },
    { keptExpiryRuns: false, sendsWithoutAnswers: true, keptExpiryRunsLater: false, sendsAfterRestart: true },
  );
});
