#!/usr/bin/env bash
# Runs the encryption module's tests from a build folder: the known answers natively and in
# WebAssembly under node, and the MLS vectors through both builds of mls_vectors, whose outputs
# must agree (and on passive-client Welcomes written from ts-mls groups), and the bindings'
# interoperability test. With --native only the native programs run (the sanitizer build has no wasm).
# Ends with "N passed, M failed".
set -uo pipefail
build="$1"; mode="${2:-all}"
here="$(cd "$(dirname "$0")" && pwd)"
native="$build/web/dm-crypto"; wasm="$build/dm-crypto-wasm"
kinds="crypto-basics deserialization tree-math messages tree-validation treekem key-schedule secret-tree transcript-hashes welcome message-protection"
passed=0; failed=0
tally() {  # log: adds its closing "N passed, M failed"; a run without one counts as failed
  local line; line="$(grep -aE '^[0-9]+ passed, [0-9]+ failed$' "$1" | tail -1)"
  if [ -z "$line" ]; then failed=$((failed + 1)); tail -n 5 "$1"; return; fi
  passed=$((passed + ${line%% passed*})); local f="${line#*passed, }"; failed=$((failed + ${f%% failed}))
  grep -a '^FAIL' "$1" | head -n 20
}
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT

run() {  # name command…
  local name="$1"; shift
  "$@" >"$tmp/$name.log" 2>&1
  echo "$name: $(tail -n 1 "$tmp/$name.log")"
  tally "$tmp/$name.log"
}

run known-answers "$native/dm_crypto_tests"
[ "$mode" = --native ] || run known-answers-wasm node "$wasm/dm_crypto_tests.js"
for kind in $kinds; do
  [ -x "$native/mls_vectors" ] || break
  run "$kind" "$native/mls_vectors" "$kind" "$here/test-data/$kind.json"
  if [ "$mode" != --native ]; then
    run "$kind-wasm" node "$wasm/mls_vectors.js" "$kind" "$here/test-data/$kind.json"
    if ! cmp -s "$tmp/$kind.log" "$tmp/$kind-wasm.log"; then
      echo "$kind: the native and wasm outputs differ"; failed=$((failed + 1))
    fi
  fi
done
# Passive-client vectors from ts-mls groups (a Welcome after several epochs, then commits), written for this run.
if [ -x "$native/mls_vectors" ]; then
  kind=passive-client-welcome
  if node "$here/tests/passive-client-vectors.mjs" "$tmp/$kind.json" >"$tmp/$kind-writer.log" 2>&1; then
    run "$kind" "$native/mls_vectors" "$kind" "$tmp/$kind.json"
    if [ "$mode" != --native ]; then
      run "$kind-wasm" node "$wasm/mls_vectors.js" "$kind" "$tmp/$kind.json"
      cmp -s "$tmp/$kind.log" "$tmp/$kind-wasm.log" || { echo "$kind: the native and wasm outputs differ"; failed=$((failed + 1)); }
    fi
  else
    echo "$kind: the vectors could not be written"; tail -n 5 "$tmp/$kind-writer.log"; failed=$((failed + 1))
  fi
fi
# The tool itself: one changed expected value fails exactly that vector, naming the field; a
# broken file gives one error line and status 2.
if [ -x "$native/mls_vectors" ]; then
  sed 's/"out": "3b08c195/"out": "3b08c196/' "$here/test-data/crypto-basics.json" >"$tmp/flipped.json"
  "$native/mls_vectors" crypto-basics "$tmp/flipped.json" >"$tmp/flipped.log"; rc=$?
  if [ $rc -eq 1 ] && grep -q '^FAIL derive_secret.out: expected 3b08c196' "$tmp/flipped.log" \
     && grep -qx '0 passed, 1 failed' "$tmp/flipped.log"; then passed=$((passed + 1)); else
    echo "mls_vectors: a changed expected value was not reported as such"; cat "$tmp/flipped.log"; failed=$((failed + 1)); fi
  printf '[{"cipher_suite": 1,' >"$tmp/broken.json"
  "$native/mls_vectors" crypto-basics "$tmp/broken.json" >"$tmp/broken.log" 2>&1; rc=$?
  if [ $rc -eq 2 ] && [ "$(wc -l <"$tmp/broken.log")" -eq 1 ]; then passed=$((passed + 1)); else
    echo "mls_vectors: a broken file did not give one error line"; cat "$tmp/broken.log"; failed=$((failed + 1)); fi
fi
# The bindings under node, against ts-mls (a test dependency of the web folder).
if [ "$mode" != --native ]; then
  DM_CRYPTO_DIST="$wasm/dist" node --test "$here/tests/interop.test.mjs" >"$tmp/interop.log" 2>&1
  p="$(grep -aoE '^# pass [0-9]+' "$tmp/interop.log" | grep -oE '[0-9]+')"; f="$(grep -aoE '^# fail [0-9]+' "$tmp/interop.log" | grep -oE '[0-9]+')"
  [ -z "$p" ] && { p=0; f=1; }
  grep -a -B2 -A20 '^ *not ok' "$tmp/interop.log" | grep -avE '^\s+at ' | head -n 60
  echo "interop: $p passed, $f failed"; passed=$((passed + p)); failed=$((failed + f))
fi
[ "$mode" = --native ] && [ -x "$native/dm_crypto_fuzz" ] && run decoder-fuzz "$native/dm_crypto_fuzz" "$here/test-data/messages.json"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
