#!/usr/bin/env bash
# How soon zun solve --portfolio N ends after SIGTERM to its whole process group (as timeout and
# benchmark harnesses send it), by whole-process timing: portfolio_stop.sh BUILD_DIR [N] [S] [RUNS]
# generates 20,000 variables at 4400 per thousand (not solved within S seconds), starts the
# portfolio in a session of its own, signals the group after S seconds (default 10) and prints the
# seconds from the signal to zun's exit, with the load average.
set -euo pipefail
build=$(cd "$1" && pwd)
workers=${2:-1024}
seconds=${3:-10}
runs=${4:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/cli/zun" generate --seed 3 --variables 20000 --clauses-per-thousand 4400 -o "$work/f.cnf"
python3 - "$build/cli/zun" "$work/f.cnf" "$workers" "$seconds" "$runs" <<'PY'
import os, signal, subprocess, sys, time
zun, formula, workers, seconds, runs = sys.argv[1:6]
for _ in range(int(runs)):
    run = subprocess.Popen([zun, "solve", formula, "--portfolio", workers], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, start_new_session=True)
    time.sleep(float(seconds))
    signalled = time.monotonic()
    os.killpg(run.pid, signal.SIGTERM)
    out, _ = run.communicate()
    ended = time.monotonic() - signalled
    outcome = [l for l in out.decode().splitlines() if l.startswith("c outcome")]
    print(f"exit {run.returncode} {ended:.2f} s after SIGTERM ({outcome[0] if outcome else '?'}), "
          f"load {os.getloadavg()[0]:.0f}")
PY
