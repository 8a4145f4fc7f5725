#!/usr/bin/env bash
# Full-size conversion benchmark: writes a full mMR acquisition (837 x 252 x
# 344 bins, 344 x 344 x 127 mu-map) once, converts it with every correction
# at 1 thread and at N threads, and compares each run with the floor of
# reading the inputs (cat to /dev/null) and writing a file of the output's
# size (dd), all in the same run. Prints wall time, the time of each phase
# (inputs, conversion loop, tail), ratio to the floor, parallel efficiency,
# peak resident memory (/usr/bin/time -v) and the output size; every time is
# the median of the repeated runs.
#
# Usage: bench/full_conversion.sh [build directory] [threads] [size] [runs]
#   build directory  holds veldar_converter and make_demo_acquisition (default: build)
#   threads          thread count of the parallel run (default: all cores)
#   size             acquisition size of make_demo_acquisition (default: full;
#                    demo or tiny only to try the script quickly)
#   runs             rounds of (1 thread, N threads, floor) (default: 3)
# The acquisition (about 2 GB) is kept in <build>/bench_full/acq for later
# runs; each output (about 4 GB) is removed after it was measured.
set -euo pipefail
bash "$(dirname "$0")/../scripts/ensure-packages.sh"

build=${1:-build}
threads=${2:-$(nproc)}
size=${3:-full}
runs=${4:-3}
converter="$build/veldar_converter"
generator="$build/make_demo_acquisition"
for program in "$converter" "$generator" /usr/bin/time; do
  [[ -x "$program" ]] || { echo "missing $program (build the project first)" >&2; exit 1; }
done
converter=$(cd "$(dirname "$converter")" && pwd)/$(basename "$converter")
generator=$(cd "$(dirname "$generator")" && pwd)/$(basename "$generator")

work="$build/bench_$size"
mkdir -p "$work"
cd "$work"
# The mu-map header is the generator's last file (without it a generation
# was cut short); the command below names the normalisation header
# demo_norm.h33.
if [[ ! -f acq/demo_umap.v.hdr || ! -f acq/demo_norm.h33 ]]; then
  echo "Writing the $size acquisition into $work/acq ..."
  "$generator" acq "$size" > /dev/null
fi
inputs=(acq/demo_prompts.s acq/demo_norm.a acq/demo_randoms.s acq/demo_scatter.s acq/demo_umap.v
        acq/demo_prompts.s.hdr acq/demo_norm.h33 acq/demo_randoms.s.hdr acq/demo_scatter.s.hdr acq/demo_umap.v.hdr)

seconds() { date +%s.%N; }
calc() { awk "BEGIN { print $* }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Prefixes every line read with the time it arrived (s since the Epoch).
stamp() { local line; while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done; }
# Time of the first stamped line that contains the text.
line_time() { awk -v text="$2" 'index($0, text) { print $1; exit }' "$1"; }

# One conversion, at verbose level 2, its progress lines stamped as they
# arrive: the inputs phase ends with "Process sinograms", the loop with the
# last counter line, the tail with the process. Sets conv_wall (s),
# conv_rss (kB), inputs_s, loop_s, tail_s, out_bytes and events.
convert() {
  local nb=$1 root="bench_T$1" start end loop_start loop_end
  rm -rf "$root"
  start=$EPOCHREALTIME
  /usr/bin/time -v -o "time_T$nb.txt" "$converter" -o "$root" -p acq/demo_prompts.s.hdr -n acq/demo_norm.h33 \
    -r acq/demo_randoms.s.hdr -s acq/demo_scatter.s.hdr -a acq/demo_umap.v.hdr -T "$nb" -v 2 2> "err_T$nb.txt" \
    | stamp > "run_T$nb.out"
  end=$EPOCHREALTIME
  loop_start=$(line_time "run_T$nb.out" "--> Process sinograms")
  loop_end=$(line_time "run_T$nb.out" "bins to be treated: 0 ")
  inputs_s=$(calc "$loop_start - $start")
  loop_s=$(calc "$loop_end - $loop_start")
  tail_s=$(calc "$end - $loop_end")
  conv_wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "time_T$nb.txt")
  conv_rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "time_T$nb.txt")
  out_bytes=$(stat -c %s "$root/$root.vdf")
  events=$(awk -F': ' '/Number of events/ {print $2}' "$root/$root.vdh")
  rm -rf "$root"
}

# Floor: read every input once (the page cache is warm after the generator
# or an earlier run, as for the conversions) and write a file of the
# output's size. Sets read_s and write_s.
floor() {
  local start end
  start=$(seconds); cat "${inputs[@]}" > /dev/null; end=$(seconds)
  read_s=$(calc "$end - $start")
  # 1 MiB blocks: copies through blocks of several MiB fall out of the
  # processor's caches and run several times slower, which would flatter
  # the ratio.
  start=$(seconds); dd if=/dev/zero of=floor.out bs=1M count="$1" iflag=count_bytes status=none; end=$(seconds)
  write_s=$(calc "$end - $start")
  rm -f floor.out
}

cat "${inputs[@]}" > /dev/null  # warm the page cache once for every run alike
W1=() R1=() I1=() L1=() T1=() WN=() RN=() IN=() LN=() TN=() FR=() FW=()
for ((round = 1; round <= runs; round++)); do
  convert 1
  W1+=("$conv_wall") R1+=("$conv_rss") I1+=("$inputs_s") L1+=("$loop_s") T1+=("$tail_s") bytes1=$out_bytes
  convert "$threads"
  WN+=("$conv_wall") RN+=("$conv_rss") IN+=("$inputs_s") LN+=("$loop_s") TN+=("$tail_s")
  [[ "$out_bytes" == "$bytes1" ]] || echo "warning: output sizes differ ($bytes1 and $out_bytes bytes)" >&2
  floor "$bytes1"
  FR+=("$read_s") FW+=("$write_s")
  printf 'round %d: 1 thread %.2f s, %d threads %.2f s, floor %.2f s\n' "$round" "${W1[-1]}" "$threads" \
    "${WN[-1]}" "$(calc "$read_s + $write_s")"
done
wall1=$(median "${W1[@]}") rss1=$(median "${R1[@]}") in1=$(median "${I1[@]}") loop1=$(median "${L1[@]}")
tail1=$(median "${T1[@]}")
wallN=$(median "${WN[@]}") rssN=$(median "${RN[@]}") inN=$(median "${IN[@]}") loopN=$(median "${LN[@]}")
tailN=$(median "${TN[@]}")
read_s=$(median "${FR[@]}") write_s=$(median "${FW[@]}")
floor_s=$(calc "$read_s + $write_s")

printf 'Conversion of the %s acquisition, every correction: %s input bytes, output %s bytes (%s events)\n' "$size" \
  "$(du -cb "${inputs[@]}" | tail -1 | cut -f1)" "$bytes1" "$events"
printf 'medians of %d runs\n' "$runs"
printf 'floor: read inputs %.2f s + write output size %.2f s = %.2f s\n' "$read_s" "$write_s" "$floor_s"
printf '%8s %10s %10s %10s %10s %10s %14s\n' threads wall_s inputs_s loop_s tail_s x_floor peak_rss_MiB
printf '%8d %10.2f %10.2f %10.2f %10.2f %10.1f %14.0f\n' 1 "$wall1" "$in1" "$loop1" "$tail1" \
  "$(calc "$wall1 / $floor_s")" "$(calc "$rss1 / 1024")"
printf '%8d %10.2f %10.2f %10.2f %10.2f %10.1f %14.0f\n' "$threads" "$wallN" "$inN" "$loopN" "$tailN" \
  "$(calc "$wallN / $floor_s")" "$(calc "$rssN / 1024")"
printf 'parallel efficiency at %d threads: %.0f %% (wall), %.0f %% (loop)\n' "$threads" \
  "$(calc "100 * $wall1 / ($threads * $wallN)")" "$(calc "100 * $loop1 / ($threads * $loopN)")"
