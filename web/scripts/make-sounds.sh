#!/usr/bin/env bash
# Makes the client's call sounds (our own synthesised recordings) into web/public/sounds/:
# nine short effects as MP3 and the two ring parts as WAV with MP3 fall-backs. Needs sox and lame.
# The results are committed; run this again only to change a sound.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/public/sounds"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# name, length in seconds, then the sox synth arguments of the sound.
effect() {
  local name=$1 length=$2
  shift 2
  sox -n -r 44100 -c 2 -b 16 "$tmp/$name.wav" synth "$length" "$@" fade q 0.01 "$length" 0.08 vol 0.6
  lame --quiet -b 128 --resample 44.1 "$tmp/$name.wav" "$out/$name.mp3"
}

effect click 0.26 sine 1800 sine 2400
effect connect 0.89 sine 523:1047 sine 659:1319
effect disconnect 0.57 sine 880:330 sine 660:247
effect error 0.47 square 220 square 233
effect mention 0.47 sine 1319 sine 1760
effect mute 0.47 sine 660:440
effect notification 0.47 sine 988 sine 1319
effect success 0.57 sine 659:988 sine 784:1175
effect unmute 0.57 sine 440:660

# The ring: two short rising chords in each 6.667 s pass, and a softer echo for its tail.
sox -n -r 44100 -c 2 -b 16 "$tmp/burst.wav" synth 0.9 sine 440 sine 554 fade q 0.02 0.9 0.2 vol 0.5
sox -n -r 44100 -c 2 -b 16 "$tmp/gap.wav" trim 0 0.35
sox -n -r 44100 -c 2 -b 16 "$tmp/rest.wav" trim 0 4.517
sox "$tmp/burst.wav" "$tmp/gap.wav" "$tmp/burst.wav" "$tmp/rest.wav" "$out/call_loop.wav" trim 0 6.667
sox -n -r 44100 -c 2 -b 16 "$tmp/echo.wav" synth 1.4 sine 554 sine 659 fade q 0.05 1.4 0.6 vol 0.3
sox -n -r 44100 -c 2 -b 16 "$tmp/tail-rest.wav" trim 0 1.933
sox "$tmp/echo.wav" "$tmp/tail-rest.wav" "$out/call_tail.wav" trim 0 3.333
for part in call_loop call_tail; do
  # A little silence around the MP3s, as encoders add; the client trims it.
  sox "$out/$part.wav" "$tmp/$part-padded.wav" pad 0.05 0.05
  lame --quiet -b 128 "$tmp/$part-padded.wav" "$out/$part.mp3"
done
