"""Where the module finds its plug-in when the caller names none, and the host library."""

import ctypes.util
import os
import site
import sys
import sysconfig
from pathlib import Path
from typing import List

_PACKAGE = Path(__file__).resolve().parent
_PLUGIN = "libvorant.so"
_HOST_LIBRARY = "libzun_host.so"


def default_plugin_path() -> Path:
    """The plug-in a call loads when it names none.

    In order: $ZUN_PLUGIN (which must then exist); the plug-in a wheel bundles in this module's
    folder (`pip install ./python`); the one that `cmake --install` put beside this module (its
    place is recorded relative to the module, so a moved prefix still works); the one built in
    this source tree (build/release); libvorant.so in the lib folders of the prefix this module
    is installed under, the user's base (~/.local), this Python's prefix, /usr/local and /usr;
    then the dynamic linker's search.

    Raises FileNotFoundError naming every place tried.
    """
    return _find("ZUN_PLUGIN", _PLUGIN, "zun-binary", "vorant", "Zun plug-in",
                 "set ZUN_PLUGIN or pass plugin=")


def default_host_library_path() -> Path:
    """The host library (libzun_host.so) the module calls: $ZUN_HOST_LIBRARY (which must then
    exist), else the same places as the plug-in, in the same order. Raises FileNotFoundError
    naming every place tried."""
    return _find("ZUN_HOST_LIBRARY", _HOST_LIBRARY, "host-binary", "zun_host",
                 "Zun host library", "set ZUN_HOST_LIBRARY")


def _find(variable: str, name: str, build_folder: str, library: str, what: str,
          hint: str) -> Path:
    named = os.environ.get(variable)
    if named:
        if not Path(named).is_file():
            raise FileNotFoundError(f"{variable} names {named}, which is not a file")
        return Path(named)
    tried = []
    for candidate in _candidates(name, build_folder):
        tried.append(str(candidate))
        if candidate.is_file():
            return candidate
    found = ctypes.util.find_library(library)
    if found:
        return Path(found)
    raise FileNotFoundError(f"no {what} found; tried " + ", ".join(tried) + f" ({hint})")


def _candidates(name: str, build_folder: str) -> List[Path]:
    candidates = [_PACKAGE / name]  # bundled by the wheel
    try:
        from . import _install_location  # written by cmake --install only
    except ImportError:
        pass
    else:
        installed = (_PACKAGE / _install_location.PLUGIN).resolve()
        candidates.append(installed.with_name(name))
    source_tree = _PACKAGE.parents[1]
    if (source_tree / "zun-binary").is_dir():
        candidates.append(source_tree / "build" / "release" / build_folder / name)
    prefixes = []
    # .../PREFIX/lib/pythonX.Y/site-packages/zun: the prefix this module was installed under.
    if _PACKAGE.parent.name in ("site-packages", "dist-packages") and len(_PACKAGE.parents) > 4:
        prefixes.append(str(_PACKAGE.parents[3]))
    prefixes += [site.getuserbase(), sys.prefix, "/usr/local", "/usr"]
    multiarch = sysconfig.get_config_var("MULTIARCH")
    libdirs = ["lib", "lib64"] + ([f"lib/{multiarch}"] if multiarch else [])
    for prefix in dict.fromkeys(prefixes):
        candidates += [Path(prefix) / libdir / name for libdir in libdirs]
    return candidates
