#!/bin/sh
# Runs one IR test: every line "; RUN-WITH <prefix> <pipeline>" of the file runs the file
# through opt with that pipeline and checks the output against the lines of that prefix.
# Usage: check_ir.sh <opt> <pass plug-in> <FileCheck> <file.ll>
set -eu
opt=$1 plugin=$2 filecheck=$3 file=$4
runs=$(grep -c '^; RUN-WITH ' "$file" || true)
[ "$runs" -gt 0 ] || { echo "$file: no '; RUN-WITH <prefix> <pipeline>' line" >&2; exit 1; }
grep '^; RUN-WITH ' "$file" | while read -r _ _ prefix pipeline; do
  echo "$file: $prefix: $pipeline"
  "$opt" -load-pass-plugin="$plugin" -passes="$pipeline" -S "$file" -o - |
    "$filecheck" --check-prefix="$prefix" "$file"
done
