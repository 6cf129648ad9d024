#!/usr/bin/env bash
# How zun's sweep harness and results tools scale with the number of runs, by whole-process
# timing: sweep_scale.sh BUILD_DIR [SECTION...]
#   harness   zun bench of N tiny runs (50 variables at 4000 per thousand, --fuel 1000000) for N in
#             HARNESS_RUNS (default "10000 100000"), against a C loop that forks and execs
#             /bin/true as often with the same parallelism (the fork floor); JOBS (default 4);
#             BASE_BUILD, another build folder whose zun bench is timed right after, to compare;
#             REPEAT (default 1) pairs of each, one after the other
#   append    400 new runs appended with --resume to a file of M records and its index, M in
#             APPEND_RECORDS (default "200000 1000000"), against the same 400 into a new file; and
#             the same resume of the file without its index (read in full)
#   tools     for each size in RECORDS (default "100000 1000000"), those of TOOLS (default "scan
#             report csv check collect"): the --resume scan of a file holding every case, zun
#             report, zun report --csv, zun check --sample 100 (the made-up records differ from
#             their reruns, so it exits 1), zun collect of the records in 100 shards; and "jobs":
#             collect and check --sample 100 of the 100 shards with --jobs 1 and --jobs JOBS
# Records files are made from a real sweep of 1000 runs, each line repeated with its seed
# replaced so that every key is unique; they go to a temporary folder (TMPDIR) that is removed at
# the end, since at 10^7 records they take gigabytes. Each line printed is: what, wall seconds,
# peak resident memory of the largest process (GNU time's %M), and ratios where there is a pair.
# LIMIT_KB (default 8000000) caps each tool's address space, so a tool that does not fit fails
# instead of taking the machine.
set -euo pipefail
build=$(cd "$1" && pwd)
shift
sections=${*:-harness append tools}
zun=$build/cli/zun
jobs=${JOBS:-4}
limit_kb=${LIMIT_KB:-8000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sweep_flags=(--variables 50 --clauses-per-thousand 4000 --fuel 1000000)

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $zun; --jobs $jobs"

# "SECONDS KB" of a command run under the address-space cap, its output dropped; a failed
# command's exit status and last line of error follow.
measure() {
  local status=0 last
  (ulimit -v "$limit_kb"; exec /usr/bin/time -f '%e %M' "$@") >/dev/null 2>"$work/err" || status=$?
  last=$(tail -n 1 "$work/err")
  if [[ $status -ne 0 ]]; then
    echo "$last (exit $status: $(grep -v '^Command ' "$work/err" | tail -n 1 | cut -c1-160))"
  else
    echo "$last"
  fi
}

# The fork floor: N fork + exec of /bin/true, JOBS at a time.
cat >"$work/floor.c" <<'C'
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
int main(int argc, char **argv) {
  long n = atol(argv[1]), jobs = atol(argv[2]), running = 0;
  for (long i = 0; i < n; ++i) {
    if (running == jobs) {
      wait(NULL);
      --running;
    }
    pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/true", "true", (char *)NULL);
      _exit(127);
    }
    ++running;
  }
  while (running-- > 0)
    wait(NULL);
  return 0;
}
C
cc -O2 -o "$work/floor" "$work/floor.c"

ratio() { python3 -c "import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); print(f'{a / b:.2f}x' if b > 0 else '-')" "$1" "$2"; }

# A records file of N records: seeds 1..N of the template sweep's lines, in case order.
make_records() {
  local n=$1 out=$2
  python3 - "$work/template.jsonl" "$n" "$out" <<'PY'
import json, sys
template, n, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
parts = []
for line in open(template):
    if '"outcome"' in line: # a run, not the sweep's header line
        parts.append(line.split(json.loads(line)["seed"])) # the seed field and the instance text
with open(out, "w", buffering=1 << 22) as f:
    for k in range(1, n + 1):
        f.write((k.to_bytes(8, "little").hex() + "0" * 48).join(parts[k % len(parts)]))
PY
}

if [[ " $sections " == *" harness "* ]]; then
  for n in ${HARNESS_RUNS:-10000 100000}; do
    for _ in $(seq "${REPEAT:-1}"); do
      floor=$(measure "$work/floor" "$n" "$jobs")
      bench=$(measure "$zun" bench --seeds "1..$n" "${sweep_flags[@]}" --jobs "$jobs" \
        --out "$work/harness.jsonl")
      rm -f "$work"/harness.jsonl*
      line="harness $n runs: fork floor $floor; zun bench $bench; ratio $(ratio "${bench%% *}" "${floor%% *}")"
      if [[ -n "${BASE_BUILD:-}" ]]; then # another build's zun, right after: a pair to compare
        base=$(measure "$BASE_BUILD/cli/zun" bench --seeds "1..$n" "${sweep_flags[@]}" \
          --jobs "$jobs" --out "$work/harness.jsonl")
        rm -f "$work"/harness.jsonl*
        line+="; $BASE_BUILD's zun bench $base, ratio $(ratio "${base%% *}" "${floor%% *}")"
      fi
      echo "$line"
    done
  done
fi

if [[ " $sections " == *" append "* || " $sections " == *" tools "* ]]; then
  "$zun" bench --seeds 1..1000 "${sweep_flags[@]}" --jobs "$jobs" --out "$work/template.jsonl" \
    >/dev/null
fi

if [[ " $sections " == *" append "* ]]; then
  for m in ${APPEND_RECORDS:-200000 1000000}; do
    make_records "$m" "$work/append.jsonl"
    # Made here, the file has no index: the first resume reads it in full (and writes one), as a
    # file of an older zun; a file zun bench wrote has its index already.
    cp "$work/append.jsonl" "$work/unindexed.jsonl"
    scanned=$(measure "$zun" bench --seeds "1..$((m + 400))" "${sweep_flags[@]}" --jobs "$jobs" \
      --out "$work/unindexed.jsonl" --resume)
    rm -f "$work/unindexed.jsonl" "$work/unindexed.jsonl.index"
    "$zun" bench --seeds "1..$m" "${sweep_flags[@]}" --jobs "$jobs" --out "$work/append.jsonl" \
      --resume >/dev/null 2>&1
    resumed=$(measure "$zun" bench --seeds "1..$((m + 400))" "${sweep_flags[@]}" --jobs "$jobs" \
      --out "$work/append.jsonl" --resume)
    fresh=$(measure "$zun" bench --seeds "$((m + 1))..$((m + 400))" "${sweep_flags[@]}" \
      --jobs "$jobs" --out "$work/fresh.jsonl")
    rm -f "$work"/append.jsonl* "$work"/fresh.jsonl*
    echo "append 400 to $m records: resumed $resumed; new file $fresh; ratio $(ratio "${resumed%% *}" "${fresh%% *}"); without the index $scanned, ratio $(ratio "${scanned%% *}" "${fresh%% *}")"
  done
fi

tools=" ${TOOLS:-scan report csv check collect} "
if [[ " $sections " == *" tools "* ]]; then
  for n in ${RECORDS:-100000 1000000}; do
    file=$work/records.jsonl
    make_records "$n" "$file"
    bytes=$(stat -c %s "$file")
    if [[ $tools == *" scan "* ]]; then
      scan=$(measure "$zun" bench --seeds "1..$n" "${sweep_flags[@]}" --jobs "$jobs" --out "$file" \
        --resume)
      rate=$(python3 -c "import sys; print(f'{int(sys.argv[1]) / float(sys.argv[2]) / 1e6:.0f} MB/s')" \
        "$bytes" "${scan%% *}" 2>/dev/null || echo "-")
      echo "$n records ($((bytes / 1000000)) MB): resume scan $scan ($rate)"
    fi
    if [[ $tools == *" report "* ]]; then
      echo "$n records: report $(measure "$zun" report "$file" -o "$work/page.html")"
    fi
    if [[ $tools == *" csv "* ]]; then
      echo "$n records: report --csv $(measure "$zun" report "$file" -o "$work/page.html" \
        --csv "$work/runs.csv")"
    fi
    rm -f "$work/page.html" "$work/runs.csv" "$file.index"
    if [[ $tools == *" check "* ]]; then
      echo "$n records: check --sample 100 $(measure "$zun" check "$file" --sample 100 --jobs "$jobs")"
    fi
    if [[ $tools == *" jobs "* ]]; then
      # The records in 100 shards, read one at a time and JOBS at a time.
      mkdir "$work/shards"
      awk -v dir="$work/shards" '{ print > (dir "/shard-" (NR % 100) ".jsonl") }' "$file"
      for j in 1 "$jobs"; do
        echo "$n records: collect of 100 shards --jobs $j $(measure "$zun" collect "$work/shards" \
          -o "$work/merged-$j.jsonl" --jobs "$j")"
        echo "$n records: check --sample 100 of 100 shards --jobs $j $(measure "$zun" check \
          "$work/shards" --sample 100 --jobs "$j")"
      done
      cmp -s "$work/merged-1.jsonl" "$work/merged-$jobs.jsonl" &&
        echo "$n records: the merged files of --jobs 1 and $jobs are the same"
      rm -rf "$work/shards" "$work"/merged-*.jsonl
    fi
    if [[ $tools == *" collect "* ]]; then
      # The shards replace the file, so that at most one copy of the records is on disk.
      mkdir "$work/shards"
      awk -v dir="$work/shards" '{ print > (dir "/shard-" (NR % 100) ".jsonl") }' "$file"
      rm -f "$file"
      echo "$n records: collect of 100 shards $(measure "$zun" collect "$work/shards" -o "$work/merged.jsonl")"
      rm -rf "$work/shards" "$work/merged.jsonl"
    fi
    rm -f "$file"
  done
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
