#!/usr/bin/env bash
# install_test.sh BUILD_DIR HOST_C C_COMPILER CMAKE LIBDIR INCLUDEDIR [PYTHON]
set -euo pipefail
build=$1 host_c=$2 cc=$3 cmake=$4 lib=$5 include=$6 python=${7:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log"
# The install names the Python module's folder at its end.
site=$(sed -n 's/^-- Python module zun: \(.*\) (.*)$/\1/p' "$work/install.log")
[[ $site == "$work/prefix/"* ]] || fail "the install does not name the Python module's folder"
pythondir=${site#"$work/prefix/"}
# Moved after installing: nothing installed may depend on the prefix it was installed to.
mv "$work/prefix" "$work/moved"
prefix=$work/moved

for file in "$include/zun/plugin.h" "$include/zun/host.h" "$lib/libzun_host.so" \
            "$lib/zun-waiting-worker" "$lib/libvorant.so" "$lib/libvorant_unmetered.so" \
            "$lib/pkgconfig/zun.pc" "$lib/cmake/zun/zunConfig.cmake" "$lib/cmake/zun/zunConfigVersion.cmake" \
            "$pythondir/zun/__init__.py" "$pythondir/zun/py.typed" "$pythondir/zun/_install_location.py"; do
  [[ -f $prefix/$file ]] || fail "missing $file"
done
if [[ -f $build/cli/zun ]]; then
  [[ -x $prefix/bin/zun ]] || fail "the zun command was built but not installed"
  # The installed command finds the installed plug-in on its own.
  [[ $("$prefix/bin/zun" help | head -n 1) == "No help information available." ]] ||
    fail "the installed zun does not reach its plug-in"
fi

# The host prints one line per save: 3 digits; the last save, when the solver saves more than
# the all-false start, must satisfy (x1 | x2) & (-x1 | x2) & (-x2 | -x3).
check_host_output() {
  local output=$1
  [[ $(head -n 1 <<<"$output") == 000 ]] || fail "first save is not all-false: $output"
  grep -qvxE '[01]{3}' <<<"$output" && fail "a save is not three 0/1 digits: $output"
  if (($(wc -l <<<"$output") > 1)); then
    [[ $(tail -n 1 <<<"$output") =~ ^[01]10$ ]] || fail "last save does not satisfy: $output"
  fi
  return 0
}

export PKG_CONFIG_PATH=$prefix/$lib/pkgconfig
plugin=$(pkg-config --variable=plugin zun)
[[ $(realpath "$plugin") == $(realpath "$prefix/$lib/libvorant.so") ]] ||
  fail "pkg-config names the plug-in $plugin"
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Werror $(pkg-config --cflags zun) "-DZUN_PLUGIN=\"$plugin\"" \
  "$host_c" $(pkg-config --libs zun) -o "$work/host_pc"
check_host_output "$("$work/host_pc")"
# The host library's header is C as installed, and the library exports its ABI version.
printf '#include <zun/host.h>\nint main(void) { return zun_host_abi_version() == ZUN_HOST_ABI_VERSION ? 0 : 1; }\n' \
  >"$work/host_abi.c"
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Werror $(pkg-config --cflags zun) "$work/host_abi.c" \
  -L"$prefix/$lib" -lzun_host -Wl,-rpath,"$prefix/$lib" -o "$work/host_abi"
"$work/host_abi" || fail "the installed libzun_host.so is not of the header's ABI version"

mkdir "$work/consumer"
cat >"$work/consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(zun 0.1 REQUIRED)
add_executable(host "$host_c")
target_link_libraries(host PRIVATE zun::plugin_abi)
target_compile_definitions(host PRIVATE ZUN_PLUGIN="\${ZUN_PLUGIN}")
CMAKE
"$cmake" -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
"$cmake" --build "$work/consumer/build" >/dev/null
check_host_output "$("$work/consumer/build/host")"

# The installed Python module, imported from the prefix, finds the plug-in and the host library
# installed beside it
# (nothing of the source tree on its path), and ZUN_PLUGIN still wins.
check_python_module() { # check_python_module SITE PREFIX [ENV...]: ENV for the python3 run
  local site=$1 installed=$2/$lib
  shift 2
  local seen
  seen=$(cd "$work" && env -u ZUN_PLUGIN -u PYTHONPATH "$@" "$python" -c '
import os, sys, zun
from zun import _install_location
here = os.path.dirname(zun.__file__)
recorded = os.path.realpath(os.path.join(here, _install_location.PLUGIN))
found = os.path.realpath(zun.default_plugin_path())
model, stats = zun.solve([[1, 2], [-1, 2], [-2, -3]], 3)
os.environ["ZUN_PLUGIN"] = sys.argv[1]
host = os.path.realpath(zun._plugin_location.default_host_library_path())
print(os.path.realpath(here), recorded, found, host, stats.outcome, 2 in model and -3 in model,
      os.path.realpath(zun.default_plugin_path()))
' "$installed/libvorant_unmetered.so")
  local plugin
  plugin=$(realpath "$installed/libvorant.so")
  [[ $seen == "$(realpath "$site")/zun $plugin $plugin $(realpath "$installed/libzun_host.so") solved True $(realpath "$installed/libvorant_unmetered.so")" ]] ||
    fail "the installed Python module at $site: $seen"
}
if [[ -n $python ]]; then
  # The interpreter itself, not a launcher that may look for its own files under $HOME.
  python=$("$python" -c 'import sys; print(sys.executable)')
  check_python_module "$prefix/$pythondir" "$prefix" PYTHONPATH="$prefix/$pythondir"
  # Into ~/.local: the user's site folder, on python3's path without PYTHONPATH.
  home=$work/home
  mkdir "$home"
  HOME=$home "$cmake" --install "$build" --prefix "$home/.local" >"$work/user-install.log"
  grep -q "Python module zun: $home/.local/$pythondir (on the path of" \
    "$work/user-install.log" || fail "the install does not say the module is on the path: $(tail -n 1 "$work/user-install.log")"
  check_python_module "$home/.local/$pythondir" "$home/.local" HOME="$home"
fi
echo "install test: installed tree at a moved prefix serves pkg-config, find_package and Python"
