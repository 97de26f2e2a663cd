#!/bin/sh
# Makes the 33 voice preview clips: "Hello from Gantrove." spoken by Debian's espeak-ng (American
# English for the a* voices, British for the b* ones, a female or male variant and a pitch of its
# own per voice), converted by sox to 24,000 Hz, one channel, 16 bit, with a 44-byte header.
# They stand in for recordings of the Kokoro voices, which cannot be produced on this machine.
# usage: ui/speech/tools/make-previews.sh [OUT_DIR]   (default ui/speech/assets/previews)
set -eu
out=${1:-$(dirname "$0")/../assets/previews}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pitch=30
for voice in af_heart af_alloy af_aoede af_bella af_jessica af_kore af_nicole af_nova af_river af_sarah af_sky \
             am_adam am_echo am_eric am_fenrir am_liam am_michael am_onyx am_puck am_santa \
             bf_alice bf_emma bf_isabella bf_lily bm_daniel bm_fable bm_george bm_lewis \
             sunshine_host:af_bella sleepy_sidekick:am_adam theatrical_crooner:bm_george \
             confident_broadcaster:am_michael eccentric_british_storyteller:bf_emma; do
  id=${voice%%:*}
  base=${voice#*:}
  case $base in a*) lang=en-us ;; *) lang=en-gb ;; esac
  case $base in ?f*) variant=f$((pitch % 5 + 1)) ;; *) variant=m$((pitch % 7 + 1)) ;; esac
  espeak-ng -v "$lang+$variant" -p "$pitch" -s 165 -w "$tmp/raw.wav" "Hello from Gantrove."
  sox "$tmp/raw.wav" -r 24000 -c 1 -b 16 -e signed-integer "$out/$id.wav"
  pitch=$(( (pitch + 7) % 70 + 15 ))
done
