#!/usr/bin/env bash
# Speed figures, each measured side by side with the reference tool in interleaved pairs on the
# same trees, printed as per-pair ratios and their median:
#   walk        the engine's walker against du -s -l -B1 (warm cache)
#   wide        the same on one folder of 200,000 files
#   cold walk   both with the page cache dropped before each run (root only; said when not)
#   scan        `quillmere scan --json` of a generated home against du over the same folders
#   clean       `quillmere clean --yes` against rm -rf of an identical copy, removed bytes compared
#   gradle scan (SPEED_GRADLE=1) `quillmere scan --json` of a home of SPEED_ENTRIES entries (default
#               1,000,000), a third in a Gradle home, against du over the same folders
#   projects    (SPEED_PROJECTS=1) `quillmere scan --json --defaults` of a home of about 1,000,000
#               entries holding 2,400 projects of every kind, half idle, against du -s of the whole
#               home; and `clean --yes --only node.modules` of a home of idle Node projects (about
#               310,000 entries) against rm -rf of an identical copy; then the same scan of a
#               developer's home (projects of eight kinds under ~/Documents, ~/Desktop, ~/src and
#               ~/work, a quarter of the entries in tool caches) against du -s of it and, when
#               SPEED_BASELINE names an earlier quillmere binary, against that binary's scan
# Trees are generated once under $SPEED_DIR (default /tmp/quillmere-speed) and kept.
# Usage: bench/speed.sh [PAIRS]   (default 7; SPEED_TOPS sets the tree size, 20 tops = ~300,000 entries;
#        SPEED_PARTS picks parts, default "walk scan clean"; SPEED_GRADLE=1 adds "gradle")
set -euo pipefail
cd "$(dirname "$0")/.."
pairs=${1:-7}
parts=" ${SPEED_PARTS:-walk scan clean} "
[ "${SPEED_GRADLE:-0}" = 1 ] && parts+="gradle "
[ "${SPEED_PROJECTS:-0}" = 1 ] && parts+="projects "
want() { [[ "$parts" == *" $1 "* ]]; }
tops=${SPEED_TOPS:-20}
work=${SPEED_DIR:-/tmp/quillmere-speed}
core=${SPEED_CORE_BUILD:-build/bench-release}
full=${SPEED_BUILD:-build/release}

cmake -S . -B "$core" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_CORE_ONLY=ON >/dev/null
cmake --build "$core" --target walk_measure >/dev/null
walker="$core/bench/walk_measure"
if [ ! -x "$full/cli/quillmere" ]; then
  cmake -S . -B "$full" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$full" --target quillmere >/dev/null
fi
cli="$PWD/$full/cli/quillmere"

tree="$work/tree-$tops"
wide="$work/wide"
home="$work/home"
if [ ! -f "$tree/.complete" ]; then
  echo "generating $tree (once)..." >&2
  rm -rf "$tree"
  python3 bench/make_tree.py "$tree" "$tops"
  touch "$tree/.complete"
fi
if [ ! -f "$wide/.complete" ]; then
  echo "generating $wide (once)..." >&2
  rm -rf "$wide"
  mkdir -p "$wide/one"
  python3 -c '
import os, sys
for i in range(200000):
    with open(os.path.join(sys.argv[1], f"entry-{i:06d}"), "wb") as f:
        f.write(b"w" * (i % 5000))' "$wide/one"
  touch "$wide/.complete"
fi

now() { date +%s%N; }
seconds() { awk "BEGIN {printf \"%.3f\", $1 / 1e9}"; }
median() { sort -g | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
spread() { sort -g | awk 'NR==1 {lo=$1} {hi=$1} END {printf "%s-%s", lo, hi}'; }
can_drop=no
if [ -w /proc/sys/vm/drop_caches ] && sync && echo 3 > /proc/sys/vm/drop_caches 2>/dev/null; then can_drop=yes; fi
drop() { sync; echo 3 > /proc/sys/vm/drop_caches; }

du_bytes() {  # du -s -l -B1 less each folder's own entry, as the engine counts an item's contents
  local total=0 n own r
  for r in "$@"; do
    n=$(du -s -l -B1 -- "$r" | cut -f1)
    own=$(( $(stat -c %b -- "$r") * $(stat -c %B -- "$r") ))
    total=$(( total + n - own ))
  done
  echo "$total"
}

# pair NAME COLD A... -- B...: runs A then B (B then A on even pairs), prints the ratio A/B.
results=()
pair_series() {
  local name=$1 cold=$2; shift 2
  local a=() b=() seen=0 arg
  for arg in "$@"; do
    if [ "$arg" = "--" ]; then seen=1; continue; fi
    if [ $seen = 0 ]; then a+=("$arg"); else b+=("$arg"); fi
  done
  local ratios=() i ta tb t0
  for ((i = 1; i <= pairs; i++)); do
    if (( i % 2 )); then
      [ "$cold" = yes ] && drop; t0=$(now); "${a[@]}" >/dev/null 2>&1; ta=$(( $(now) - t0 ))
      [ "$cold" = yes ] && drop; t0=$(now); "${b[@]}" >/dev/null 2>&1; tb=$(( $(now) - t0 ))
    else
      [ "$cold" = yes ] && drop; t0=$(now); "${b[@]}" >/dev/null 2>&1; tb=$(( $(now) - t0 ))
      [ "$cold" = yes ] && drop; t0=$(now); "${a[@]}" >/dev/null 2>&1; ta=$(( $(now) - t0 ))
    fi
    ratios+=("$(awk "BEGIN {printf \"%.2f\", $ta / $tb}")")
    printf '  %-10s pair %d: %ss against %ss, ratio %s\n' "$name" "$i" "$(seconds "$ta")" "$(seconds "$tb")" "${ratios[-1]}"
  done
  results+=("$(printf '%-10s median %.2f over %d pairs (spread %s)' "$name" "$(printf '%s\n' "${ratios[@]}" | median)" \
    "$pairs" "$(printf '%s\n' "${ratios[@]}" | spread)")")
}

roots=("$tree"/top*)
echo "tree: $(find "$tree" -mindepth 1 | wc -l) entries; wide folder: 200000 entries; cold runs: $can_drop"
echo "walker bytes $("$walker" "${roots[@]}"), du bytes $(du_bytes "${roots[@]}")"
if want walk; then
  pair_series walk no "$walker" "${roots[@]}" -- du -s -l -B1 -- "${roots[@]}"
  pair_series wide no "$walker" "$wide/one" -- du -s -l -B1 -- "$wide/one"
  if [ "$can_drop" = yes ]; then
    pair_series "cold walk" yes "$walker" "${roots[@]}" -- du -s -l -B1 -- "${roots[@]}"
  else
    results+=("cold walk  not measured: dropping the page cache needs root")
  fi
fi

# A home whose JetBrains caches are the tree: the scan measures it, the clean removes it.
mkdir -p "$work/config"
if [ "$(uname -s)" = Darwin ]; then jetbrains="$home/Library/Caches/JetBrains"; else jetbrains="$home/.cache/JetBrains"; fi
make_home() {
  rm -rf "$home"
  mkdir -p "$jetbrains"
  chmod -R 755 "$home"
  cp -a "${roots[@]}" "$jetbrains/"
}
make_home
run_scan() { env -u XDG_CACHE_HOME HOME="$home" XDG_CONFIG_HOME="$work/config" "$cli" scan --json --defaults; }
caches=("$jetbrains"/top*)
want scan && pair_series scan no run_scan -- du -s -l -B1 -- "${caches[@]}"

copy="$work/copy"
if want clean; then
ratios=()
freed_equal=yes
for ((i = 1; i <= pairs; i++)); do
  make_home
  rm -rf "$copy"; mkdir -p "$copy"; cp -a "${roots[@]}" "$copy/"
  # Without -l: a file with two links inside the tree frees its blocks once.
  expected=$(du -s -B1 -c -- "$jetbrains"/top* | tail -n 1 | cut -f1)
  sync
  run_clean() { env -u XDG_CACHE_HOME HOME="$home" XDG_CONFIG_HOME="$work/config" "$cli" clean --yes --defaults --json --only jetbrains.cache > "$work/clean.json"; }
  if (( i % 2 )); then
    t0=$(now); run_clean; ta=$(( $(now) - t0 )); t0=$(now); rm -rf "$copy"/top*; tb=$(( $(now) - t0 ))
  else
    t0=$(now); rm -rf "$copy"/top*; tb=$(( $(now) - t0 )); t0=$(now); run_clean; ta=$(( $(now) - t0 ))
  fi
  freed=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["freedBytes"])' "$work/clean.json")
  [ "$freed" = "$expected" ] || freed_equal="no ($freed against $expected)"
  ratios+=("$(awk "BEGIN {printf \"%.2f\", $ta / $tb}")")
  printf '  %-10s pair %d: %ss against %ss, ratio %s\n' clean "$i" "$(seconds "$ta")" "$(seconds "$tb")" "${ratios[-1]}"
done
results+=("$(printf '%-10s median %.2f over %d pairs (spread %s), freed bytes equal to du: %s' clean \
  "$(printf '%s\n' "${ratios[@]}" | median)" "$pairs" "$(printf '%s\n' "${ratios[@]}" | spread)" "$freed_equal")")
fi
rm -rf "$copy" "$home"

if want gradle; then
  entries="${SPEED_ENTRIES:-1000000}"
  ghome="$work/gradle-home-$entries"
  if [ ! -f "$ghome/.complete" ]; then
    echo "generating $ghome (once)..." >&2
    rm -rf "$ghome"
    python3 bench/make_gradle_home.py "$ghome" "$entries" >/dev/null
    chmod 755 "$ghome"
    touch "$ghome/.complete"
  fi
  gscan=(env -u XDG_CACHE_HOME -u GRADLE_USER_HOME HOME="$ghome" XDG_CONFIG_HOME="$work/config" "$cli" scan --json --defaults)
  gradle_scan() { "${gscan[@]}"; }
  pair_series "gradle scan" no gradle_scan -- du -s -l -B1 -- "$ghome/.gradle" "$ghome/.cache/JetBrains"
fi

if want projects; then
  phome="$work/projects-home"
  if [ ! -f "$phome/.complete" ]; then
    echo "generating $phome (once)..." >&2
    rm -rf "$phome"
    python3 bench/make_projects_home.py "$phome" 1250000 2400
    touch "$phome/.complete"
  fi
  pscan() { env -u XDG_CACHE_HOME HOME="$phome" XDG_CONFIG_HOME="$work/config" "$cli" scan --json --defaults; }
  pair_series "projects scan" no pscan -- du -s "$phome"

  nhome="$work/node-home" ncopy="$work/node-copy" nsource="$work/node-source"
  if [ ! -f "$nsource/.complete" ]; then
    echo "generating $nsource (once)..." >&2
    rm -rf "$nsource"
    python3 bench/make_projects_home.py "$nsource" 480000 700 --node-only
    touch "$nsource/.complete"
  fi
  ratios=()
  for ((i = 1; i <= pairs; i++)); do
    rm -rf "$nhome" "$ncopy"
    cp -a "$nsource" "$nhome"; cp -a "$nsource" "$ncopy"
    sync
    nclean() { env -u XDG_CACHE_HOME HOME="$nhome" XDG_CONFIG_HOME="$work/config" "$cli" clean --yes --defaults --only node.modules > /dev/null; }
    if (( i % 2 )); then
      t0=$(now); nclean; ta=$(( $(now) - t0 )); t0=$(now); rm -rf "$ncopy"; tb=$(( $(now) - t0 ))
    else
      t0=$(now); rm -rf "$ncopy"; tb=$(( $(now) - t0 )); t0=$(now); nclean; ta=$(( $(now) - t0 ))
    fi
    left=$(find "$nhome" -name node_modules | wc -l)
    ratios+=("$(awk "BEGIN {printf \"%.2f\", $ta / $tb}")")
    printf '  %-10s pair %d: %ss against %ss, ratio %s (node_modules left: %s)\n' "projects clean" "$i" "$(seconds "$ta")" "$(seconds "$tb")" "${ratios[-1]}" "$left"
  done
  results+=("$(printf '%-10s median %.2f over %d pairs (spread %s)' "projects clean" \
    "$(printf '%s\n' "${ratios[@]}" | median)" "$pairs" "$(printf '%s\n' "${ratios[@]}" | spread)")")
  rm -rf "$nhome" "$ncopy"

  dhome="$work/developer-home"
  if [ ! -f "$dhome/.complete" ]; then
    echo "generating $dhome (once)..." >&2
    rm -rf "$dhome"
    python3 bench/make_projects_home.py "$dhome" 1150000 2400 --developer
    touch "$dhome/.complete"
  fi
  dscan() { env -u XDG_CACHE_HOME HOME="$dhome" XDG_CONFIG_HOME="$work/config" "$cli" scan --json --defaults; }
  pair_series "developer scan" no dscan -- du -s "$dhome"
  if [ -n "${SPEED_BASELINE:-}" ]; then
    dbase() { env -u XDG_CACHE_HOME HOME="$dhome" XDG_CONFIG_HOME="$work/config" "$SPEED_BASELINE" scan --json --defaults; }
    pair_series "developer scan against baseline" no dscan -- dbase
  fi
fi

echo
printf '%s\n' "${results[@]}"
