#!/usr/bin/env bash
# Times the full-screen capture as a whole process (bench/capture_bench: grab, PNG
# encode, write the file) against scrot and maim on the same Xvfb screen in the same
# run, at 1920x1080 and 3840x2160, on screen-like content (windows of text and UI
# shapes) and photo-like content. Prints medians, the ratio to scrot and PNG sizes,
# then grab and encode apart; the full run also compares encoder settings at 4K.
# Last, per size, the resident program's grab against its floor: a bare shared-memory
# GetImage into a segment that already exists, taking turns in the same process.
#   bench/capture_bench.sh [--short]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=$root/build/bench/capture_bench

if [[ ${1:-} != --inner ]]; then
  runs=9 short=0
  [[ ${1:-} == --short ]] && runs=3 short=1
  for size in 1920x1080 3840x2160; do
    "$root/tools/with-display" --screen "$size" "$0" --inner "$size" "$runs" "$short" 2>/dev/null
  done
  exit 0
fi

size=$2 runs=$3 short=$4
width=${size%x*} height=${size#*x}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Screen-like: a grid of windows with a title bar, buttons and a page of source
# text each, on a flat desktop.
make_screen_like() {
  local args=(-size "$size" xc:'#e4e6eb' -font DejaVu-Sans-Mono -pointsize 12)
  local sources=("$root"/src/*/*.cpp "$root"/src/*/*.h)
  local n=0 x y
  for ((y = 0; y + 520 <= height; y += 540)); do
    for ((x = 0; x + 940 <= width; x += 960)); do
      # ImageMagick reads % and \ in text as escapes.
      local text
      text=$(head -28 "${sources[$((n % ${#sources[@]}))]}" | cut -c1-118 | sed 's/[%\\]/&&/g')
      args+=(-fill white -stroke '#b0b4bc' -draw "rectangle $((x + 10)),$((y + 10)) $((x + 930)),$((y + 520))"
        -stroke none -fill '#2b5797' -draw "rectangle $((x + 10)),$((y + 10)) $((x + 930)),$((y + 38))"
        -fill '#d6d9e0' -draw "roundrectangle $((x + 20)),$((y + 46)) $((x + 110)),$((y + 70)) 5,5"
        -fill '#d6d9e0' -draw "roundrectangle $((x + 120)),$((y + 46)) $((x + 210)),$((y + 70)) 5,5"
        -fill '#3c8c3c' -draw "roundrectangle $((x + 820)),$((y + 46)) $((x + 920)),$((y + 70)) 5,5"
        -fill '#f4f5f7' -draw "rectangle $((x + 10)),$((y + 78)) $((x + 170)),$((y + 520))"
        -fill white -annotate +$((x + 24))+$((y + 30)) "Window $n"
        -fill '#202124' -annotate +$((x + 180))+$((y + 96)) " $text")
      n=$((n + 1))
    done
  done
  convert "${args[@]}" "$work/screen-like.png"
}

make_photo_like() {
  convert -size "$size" -seed 7 plasma:fractal -blur 0x1 "$work/photo-like.png"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

elapsed_us() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

declare -A command=(
  [vantrel]="$bench $work/vantrel.png"
  [scrot]="scrot -o $work/scrot.png"
  [maim]="maim $work/maim.png"
)
tools=(vantrel scrot maim)

contents=(screen-like photo-like)
((short)) && contents=(screen-like)
for content in "${contents[@]}"; do
  "make_${content//-/_}"
  # display sets the root window's background and then exits with 1 all the same.
  display -window root "$work/$content.png" || true
  declare -A times=()
  for tool in "${tools[@]}"; do ${command[$tool]} >/dev/null 2>&1; done  # warm the caches
  for ((i = 0; i < runs; i++)); do
    for tool in "${tools[@]}"; do
      times[$tool]+="$(elapsed_us ${command[$tool]}) "
    done
  done
  echo "$size $content (whole process, median of $runs in turns, load $(cut -d' ' -f1-3 /proc/loadavg))"
  scrot_us=$(tr ' ' '\n' <<<"${times[scrot]}" | grep . | median)
  scrot_bytes=$(stat -c %s "$work/scrot.png")
  for tool in "${tools[@]}"; do
    us=$(tr ' ' '\n' <<<"${times[$tool]}" | grep . | median)
    bytes=$(stat -c %s "$work/$tool.png")
    awk -v t="$tool" -v us="$us" -v s="$scrot_us" -v b="$bytes" -v sb="$scrot_bytes" 'BEGIN {
      printf "  %-8s %8.1f ms  %5.2fx scrot time  %10d bytes  %5.2fx scrot size\n", t, us / 1000, us / s, b, b / sb }'
  done
  # The library keeps the capture encoded again off the road. Its references: the
  # same pixels as RGB with zlib's default level and libpng's adaptive filters
  # (ImageMagick), and optipng -o2 on the fast file, with the CPU each spends.
  cp "$work/vantrel.png" "$work/stored.png"
  read -r compact_ms compact_cpu_ms < <("$bench" --stored "$work/stored.png")
  convert "$work/vantrel.png" -strip -define png:compression-level=6 \
    -define png:compression-filter=5 -define png:compression-strategy=0 "PNG24:$work/reference.png"
  cp "$work/vantrel.png" "$work/optipng.png"
  optipng_cpu_ms=$( { TIMEFORMAT='%3U %3S'; time optipng -quiet -o2 "$work/optipng.png" >/dev/null 2>&1; } 2>&1 |
    awk '{ print ($1 + $2) * 1000 }')
  awk -v fast="$(stat -c %s "$work/vantrel.png")" -v kept="$(stat -c %s "$work/stored.png")" \
    -v ref="$(stat -c %s "$work/reference.png")" -v opti="$(stat -c %s "$work/optipng.png")" \
    -v ms="$compact_ms" -v cpu="$compact_cpu_ms" -v opti_cpu="$optipng_cpu_ms" 'BEGIN {
      printf "  kept in the library %10d bytes  %5.2fx the fast file; compacted in %.1f ms, %.1f ms of CPU\n", kept, kept / fast, ms, cpu
      printf "    %5.2fx RGB at zlib default, adaptive filters (%d bytes)\n", kept / ref, ref
      printf "    %5.2fx optipng -o2 (%d bytes, %.1f ms of CPU; target <= 1.05x its size at <= 1.00x its CPU: %.2fx)\n", kept / opti, opti, opti_cpu, cpu / opti_cpu }'
  "$bench" --split "$runs"
  if ((!short)) && [[ $size == 3840x2160 ]]; then
    "$bench" --encoders 3
  fi
done
echo "$size grab against the shared-memory floor"
"$bench" --grab $((runs * 5))
