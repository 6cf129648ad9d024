#!/usr/bin/env bash
# Reading a formula against the tools that only hash or decompress it: `zun verify FILE 0` (which
# reads and checks the formula, then refuses the one-value solution) beside `md5sum FILE`, and
# beside `gzip -dc` / `xz -dc` to /dev/null for the compressed copies, every command in turn,
# pinned to one core (CORE, default 12), ROUNDS rounds; prints the median wall and CPU time of
# each and the ratios of the medians.
#   bench/read_speed.sh ROUNDS ZUN... 
# Each ZUN is a zun binary (several builds side by side). The file is made once by `zun
# generate --seed 0 --variables 1000000 --clauses-per-thousand 4200` (101.5 MB) in WORK (default
# a temporary folder).
set -euo pipefail
rounds=$1
shift
work=${WORK:-$(mktemp -d)}
[[ -n ${WORK:-} ]] || trap 'rm -rf "$work"' EXIT
file=$work/read1000000.cnf
[[ -f $file ]] || "$1" generate --seed 0 --variables 1000000 --clauses-per-thousand 4200 -o "$file"
[[ -f $file.gz ]] || gzip -6 -c "$file" >"$file.gz"
[[ -f $file.xz ]] || xz -6 -c "$file" >"$file.xz"
commands=("md5sum $file" "gzip -dc $file.gz" "xz -dc $file.xz")
for zun in "$@"; do
  for suffix in "" .gz .xz; do
    commands+=("$zun verify $file$suffix 0")
  done
done
times=$work/times
: >"$times"
for ((i = 0; i < rounds; ++i)); do
  for c in "${commands[@]}"; do
    /usr/bin/time -f "%e %U %S" -o "$work/one" taskset -c "${CORE:-12}" bash -c "$c" >/dev/null 2>&1 || true
    echo "$c|$(tail -1 "$work/one")" >>"$times"
  done
done
python3 - "$times" "$file" "${commands[@]}" <<'PY'
import statistics, sys
rows = [line.rstrip("\n").split("|") for line in open(sys.argv[1])]
base = sys.argv[2]
medians = {}
for c in sys.argv[3:]:
    runs = [r[1].split() for r in rows if r[0] == c]
    wall = statistics.median(float(x[0]) for x in runs)
    cpu = statistics.median(float(x[1]) + float(x[2]) for x in runs)
    medians[c] = wall
    print(f"{c.replace(base, 'FILE')}: wall {wall:.3f} s, cpu {cpu:.3f} s")
tools = {"": f"md5sum {base}", ".gz": f"gzip -dc {base}.gz", ".xz": f"xz -dc {base}.xz"}
for c in sys.argv[3:]:
    if " verify " in c:
        suffix = c.split(" verify ")[1].split()[0][len(base):]
        print(f"{c.replace(base, 'FILE')} / {tools[suffix].replace(base, 'FILE').split(' FILE')[0]}: "
              f"{medians[c] / medians[tools[suffix]]:.2f}")
PY
