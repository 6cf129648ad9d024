#!/usr/bin/env bash
# The host folders meet the solver through its face only: no source of theirs includes another
# header of vorant than mod.hpp. Names each include that does, and fails.
set -euo pipefail
cd "$1"
found=$(grep -rnE '#include +"satisfiability/vorant/' --include='*.cpp' --include='*.hpp' \
  --include='*.h' runtime sweep cli cluster report io | grep -v '"satisfiability/vorant/mod.hpp"' ||
  true)
if [[ -n $found ]]; then
  echo "solver_face: these includes reach past the solver's face (satisfiability/vorant/mod.hpp):" >&2
  echo "$found" >&2
  exit 1
fi
