"""Where the module finds its plug-in when the caller names none."""

import ctypes.util
import os
import site
import sys
import sysconfig
from pathlib import Path
from typing import List

_PACKAGE = Path(__file__).resolve().parent
_PLUGIN = "libvorant.so"


def default_plugin_path() -> Path:
    """The plug-in a call loads when it names none.

    In order: $ZUN_PLUGIN (which must then exist); the plug-in that `cmake --install` put beside
    this module (its place is recorded relative to the module, so a moved prefix still works);
    the one built in this source tree (build/release); libvorant.so in the lib folders of the
    prefix this module is installed under, the user's base (~/.local), this Python's prefix,
    /usr/local and /usr; then the dynamic linker's search.

    Raises FileNotFoundError naming every place tried.
    """
    named = os.environ.get("ZUN_PLUGIN")
    if named:
        if not Path(named).is_file():
            raise FileNotFoundError(f"ZUN_PLUGIN names {named}, which is not a file")
        return Path(named)
    tried = []
    for candidate in _candidates():
        tried.append(str(candidate))
        if candidate.is_file():
            return candidate
    found = ctypes.util.find_library("vorant")
    if found:
        return Path(found)
    raise FileNotFoundError(
        "no Zun plug-in found; tried " + ", ".join(tried) + " (set ZUN_PLUGIN or pass plugin=)"
    )


def _candidates() -> List[Path]:
    candidates = []
    try:
        from . import _install_location  # written by cmake --install only
    except ImportError:
        pass
    else:
        candidates.append((_PACKAGE / _install_location.PLUGIN).resolve())
    source_tree = _PACKAGE.parents[1]
    if (source_tree / "zun-binary").is_dir():
        candidates.append(source_tree / "build" / "release" / "zun-binary" / _PLUGIN)
    prefixes = []
    # .../PREFIX/lib/pythonX.Y/site-packages/zun: the prefix this module was installed under.
    if _PACKAGE.parent.name in ("site-packages", "dist-packages") and len(_PACKAGE.parents) > 4:
        prefixes.append(str(_PACKAGE.parents[3]))
    prefixes += [site.getuserbase(), sys.prefix, "/usr/local", "/usr"]
    multiarch = sysconfig.get_config_var("MULTIARCH")
    libdirs = ["lib", "lib64"] + ([f"lib/{multiarch}"] if multiarch else [])
    for prefix in dict.fromkeys(prefixes):
        candidates += [Path(prefix) / libdir / _PLUGIN for libdir in libdirs]
    return candidates
