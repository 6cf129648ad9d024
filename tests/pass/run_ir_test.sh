#!/usr/bin/env bash
# Runs one IR test the way LLVM's own are written: every "; RUN: <command>" line of the file (a
# line ending in a backslash continues on the next RUN line) runs as a shell pipeline, with %s
# the test file, %plugin the pass plug-in, and the tools opt, FileCheck and lli the given ones
# (also inside a process substitution, <(...)). Any failing command of a pipeline fails the test.
# Usage: run_ir_test.sh <opt> <FileCheck> <lli> <pass plug-in> <file.ll>
set -euo pipefail
opt=$1 filecheck=$2 lli=$3 plugin=$4 file=$5
commands=()
command=
while IFS= read -r line; do
  [[ $line =~ ^\;\ RUN:\ ?(.*)$ ]] || continue
  part=${BASH_REMATCH[1]}
  if [[ $part == *\\ ]]; then
    command+="${part%\\} "
    continue
  fi
  commands+=("$command$part")
  command=
done <"$file"
[[ -z $command ]] || { echo "$file: the last RUN line ends in a backslash" >&2; exit 1; }
((${#commands[@]} > 0)) || { echo "$file: no '; RUN:' line" >&2; exit 1; }
for command in "${commands[@]}"; do
  command=${command//%plugin/$plugin}
  command=${command//%s/$file}
  # The tools where a command starts: at the beginning, after each pipe and <(.
  command=$(sed -E "s#(^|\| *|<\()opt #\1$opt #g; s#(^|\| *)FileCheck #\1$filecheck #g;
                    s#\| *lli( |\)|$)#| $lli\1#g" <<<"$command")
  echo "RUN: $command"
  bash -o pipefail -c "$command"
done
