#!/usr/bin/env bash
# The harness's cost in zun bench, by whole-process timing: harness_speed.sh BUILD_DIR [FILES]
#   overhead:    a sweep of FILES tiny files (40 variables) through the scripted plug-in that
#                returns at once, one job: wall time per run, and that less the worker's own life
#   utilisation: a sweep of FILES small files (VARIABLES=250 variables near the threshold) through
#                vorant with --jobs = JOBS (default: the cores): the runs' CPU time / (wall x jobs)
# Both also give the harness's own CPU time per run (the sweep's whole CPU time, from
# getrusage of its process tree, less the runs' CPU time in the records), which does not depend
# on what else the machine runs; utilisation and wall times do. The load average is printed
# before and after.
set -euo pipefail
build=$(cd "$1" && pwd)
files=${2:-1000}
variables=${VARIABLES:-250}
zun=$build/cli/zun
scripted=$build/tests/support/libscripted_plugin.so
jobs=${JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tiny" "$work/small"
for s in $(seq 1 "$files"); do
  "$zun" generate --seed "$s" --variables 40 --clauses-per-thousand 3000 -o "$work/tiny/t$s.cnf"
  "$zun" generate --seed "$s" --variables "$variables" --clauses-per-thousand 4200 \
    -o "$work/small/s$s.cnf"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $jobs cores"

python3 - "$zun" "$scripted" "$work" "$jobs" <<'PY'
import json, resource, subprocess, sys, time
zun, scripted, work, jobs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])

def sweep(name, arguments, jobs):
    out = f"{work}/{name}.jsonl"
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run([zun, "bench", f"{work}/{name}", "--seeds", "1", "--jobs", str(jobs),
                    "--out", out] + arguments, check=True, stdout=subprocess.DEVNULL)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    total = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    runs = [r for r in map(json.loads, open(out)) if "outcome" in r]  # not the sweep header
    return runs, wall, total

runs, wall, total = sweep("tiny", ["--plugin", scripted, "--hyperparameters", "save1"], 1)
n = len(runs)
worker = sum(r["wall_seconds"] for r in runs) / n
call = sum(r["call_seconds"] or 0 for r in runs) / n
cpu = sum(r["cpu_seconds"] for r in runs)
print(f"overhead: {n} runs, --jobs 1: {1000 * wall / n:.2f} ms per run (the worker's life "
      f"{1000 * worker:.2f} ms of it, the plug-in's call {1000 * call:.3f} ms); harness CPU "
      f"{1000 * (total - cpu) / n:.2f} ms per run beside the worker's {1000 * cpu / n:.2f} ms")

runs, wall, total = sweep("small", ["--fuel", "30000000"], jobs)
n = len(runs)
cpu = sum(r["cpu_seconds"] for r in runs)
harness = total - cpu
print(f"utilisation: {n} runs, --jobs {jobs}: {wall:.2f} s wall, runs' CPU {cpu:.2f} s "
      f"({1000 * cpu / n:.1f} ms a run), utilisation {cpu / (wall * jobs):.2f}; harness CPU "
      f"{1000 * harness / n:.2f} ms a run, so on an idle machine at most "
      f"{cpu / (cpu + harness):.2f}")
PY
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
