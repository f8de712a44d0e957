#!/usr/bin/env bash
# Times a scan of the tool-cache rules against du -s over the same folders, on a generated home of
# npm, pip, Go-module and Cargo caches (about FILES files, 200000 by default), each with
# /usr/bin/time -v, RUNS times in turn; prints the wall times and the median ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-200000}
runs=${2:-5}
root=/tmp/quillmere-tool-caches
home=$root/home
scan=build/release/bench/tool_caches_scan
[ -x "$scan" ] || cmake --build build/release --target tool_caches_scan
if [ ! -f "$root/.made-$files" ]; then
  rm -rf "$root"
  python3 - "$home" "$files" <<'PY'
import os, sys
home, files = sys.argv[1], int(sys.argv[2])
old = 1_600_000_000  # long unused, for the age-judged Cargo registry
roots = [".npm/_cacache/content-v2/sha512", ".cache/pip/http", "go/pkg/mod/example.com",
         ".cargo/registry/src/index.crates.io-6f17d22bba15001f"]
per = files // len(roots)
for r, rel in enumerate(roots):
    for i in range(per):
        # Two levels of two hex digits, as npm's content store and pip's HTTP cache spread files.
        d = os.path.join(home, rel, "%02x" % (i % 256), "%02x" % ((i // 256) % 16))
        os.makedirs(d, exist_ok=True)
        p = os.path.join(d, "f%d" % i)
        with open(p, "wb") as f:
            f.write(b"x" * (100 + (i * 37) % 9000))
        if r == 3:
            os.utime(p, (old, old))
for dirpath, dirnames, _ in os.walk(os.path.join(home, ".cargo"), topdown=False):
    os.utime(dirpath, (old, old))
PY
  touch "$root/.made-$files"
fi
folders=("$home/.npm/_cacache" "$home/.cache/pip" "$home/go/pkg/mod" "$home/.cargo")
wall() { /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p'; }
seconds() { awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.3f\n", s }'; }
"$scan" "$home"
du -s -B1 "${folders[@]}" | awk '{ s += $1 } END { print "du -s total " s " bytes" }'
ratios=()
for ((i = 1; i <= runs; i++)); do
  a=$(wall "$scan" "$home" | seconds)
  b=$(wall du -s -B1 "${folders[@]}" | seconds)
  ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')")
  echo "run $i: scan ${a} s, du -s ${b} s, ratio ${ratios[-1]}"
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END { print "median ratio scan/du: " r[int((NR + 1) / 2)] }'
