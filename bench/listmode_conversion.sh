#!/usr/bin/env bash
# List-mode conversion benchmark: writes a full-size synthetic list-mode
# acquisition (tools/make_demo_listmode: 100,000,000 events over 600 s,
# normalisation, two frames of scatter and randoms, mu-map; about 1.1 GB)
# once into <build>/bench_lm/acq, then converts it into Veldar list-mode data
# with every correction, without and with the mu-map, at 1 thread and at
# <threads> (default: all cores), each configuration <repeats> times
# (default 3), and prints every run and the median of each configuration:
# events per second, the ratio to the floor (reading the stream and writing
# a file of the output's size, measured in the same process), the peak
# resident memory; then the time of the attenuation pass (with mu-map minus
# without, same thread count) and its parallel efficiency.
#
# Usage: bash bench/listmode_conversion.sh [build directory] [threads] [repeats] [events]
set -euo pipefail
build="${1:-build}"
threads="${2:-$(nproc)}"
repeats="${3:-3}"
events="${4:-100000000}"
work="$build/bench_lm"
mkdir -p "$work"
cd "$work"
bench="../ListModeConversionBench"
if [ ! -f acq/demo_listmode.l ] || [ "$(cat acq/events 2>/dev/null)" != "$events" ]; then
  ../make_demo_listmode acq full "$events" 600
  echo "$events" > acq/events
fi

declare -A median
run() {
  local t="$1" mode="$2" values=()
  for ((r = 0; r < repeats; r++)); do
    line=$("$bench" acq "$t" "$mode" 2>/dev/null | grep '^threads')
    echo "$line"
    values+=("$(echo "$line" | sed 's/.*conversion \([0-9.]*\) s.*/\1/')")
  done
  median["$t $mode"]=$(printf '%s\n' "${values[@]}" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
  echo "median conversion, $t thread(s), $mode: ${median["$t $mode"]} s"
}

run 1 nomumap
run "$threads" nomumap
run 1 mumap
run "$threads" mumap
awk -v a="${median["1 mumap"]}" -v b="${median["1 nomumap"]}" -v c="${median["$threads mumap"]}" \
    -v d="${median["$threads nomumap"]}" -v t="$threads" 'BEGIN {
  p1 = a - b; pt = c - d;
  printf "attenuation pass: %.2f s at 1 thread, %.2f s at %d threads, parallel efficiency %.0f %%\n", p1, pt, t,
         100 * p1 / (t * pt) }'
