"""The build backend of the zun package (PEP 517, with PEP 660 editable installs): it packs the
module into a wheel with the standard library alone, so building needs nothing fetched, and
bundles the native files it calls (the plug-in, the host library and its waiting worker) from
the checkout's release build, building them first with the checkout's CMake preset when they
are not there. Its sdist carries the C++ sources too, so an unpacked one builds them the same
way. Metadata comes from pyproject.toml's [project] table."""

import base64
import hashlib
import io
import subprocess
import sys
import sysconfig
import tarfile
import tomllib
import zipfile
from pathlib import Path

_SOURCE = Path(__file__).resolve().parents[1]  # python/, or an unpacked sdist
# An sdist carries the native sources in native/, a copy of the checkout's build inputs: the
# top-level CMake files and every source folder but those a build of the bundled files skips.
_PACKED = _SOURCE / "native"
_FROM_SDIST = (_PACKED / "CMakePresets.json").is_file()
_CHECKOUT = _PACKED if _FROM_SDIST else _SOURCE.parent
_BUILD = _CHECKOUT / "build" / "release"
_NOT_PACKED = {"bench", "docs", "examples", "fuzz", "python", "scripts", "tests"}
# What a build from packed sources leaves out: the folders not packed.
_PACKED_BUILD_OPTIONS = ["-DZUN_BUILD_TESTS=OFF", "-DZUN_BUILD_BENCHMARKS=OFF"]
_PACKAGE = "zun"
_LEFT_OUT = {"_install_location.py"}  # written by cmake --install beside an installed module
# The native files, where the release build puts them, and the targets that make them.
_NATIVE = {
    "libvorant.so": ("zun-binary/libvorant.so", "vorant"),
    "libzun_host.so": ("host-binary/libzun_host.so", "zun_host_library"),
    "zun-waiting-worker": ("host-binary/zun-waiting-worker", "zun_waiting_worker"),
}


def _project():
    with open(_SOURCE / "pyproject.toml", "rb") as file:
        return tomllib.load(file)["project"]


def _metadata(project) -> str:
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {project['version']}",
        f"Summary: {project['description']}",
        f"Requires-Python: {project['requires-python']}",
    ]
    lines += [f"Classifier: {classifier}" for classifier in project.get("classifiers", [])]
    return "\n".join(lines) + "\n"


def _module_files():
    for path in sorted((_SOURCE / _PACKAGE).iterdir()):
        if path.is_file() and path.name not in _LEFT_OUT and path.suffix in (".py", ".typed"):
            yield f"{_PACKAGE}/{path.name}", path.read_bytes()


def _native_files():
    """The native files from the checkout's release build, built first when one is missing (the
    build tools scripts/setup installs, no network). Raises RuntimeError when they cannot be
    had."""
    missing = [target for built, target in _NATIVE.values() if not (_BUILD / built).is_file()]
    if missing:
        if not (_CHECKOUT / "CMakePresets.json").is_file():
            raise RuntimeError(
                "the zun package bundles libvorant.so and libzun_host.so, built from a Zun "
                f"checkout or the sources an sdist carries; {_CHECKOUT} is neither"
            )
        configure = ["cmake", "--preset", "release", *(_PACKED_BUILD_OPTIONS if _FROM_SDIST else [])]
        steps = [configure] if not (_BUILD / "build.ninja").is_file() else []
        steps.append(["cmake", "--build", "--preset", "release", "--target", *missing])
        for step in steps:
            print("zun_build:", " ".join(step), file=sys.stderr)
            done = subprocess.run(step, cwd=_CHECKOUT, stdout=sys.stderr)
            if done.returncode != 0:
                raise RuntimeError(f"building the native files failed: {' '.join(step)}")
    for name, (built, _) in _NATIVE.items():
        yield f"{_PACKAGE}/{name}", (_BUILD / built).read_bytes(), 0o755


def _platform_tag() -> str:
    return sysconfig.get_platform().replace("-", "_").replace(".", "_")


def _wheel(directory, files, native=True) -> str:
    project = _project()
    stem = f"{project['name']}-{project['version']}"
    info = f"{stem}.dist-info"
    tag = f"py3-none-{_platform_tag()}" if native else "py3-none-any"
    files = [(path, data, 0o644) for path, data in files]
    if native:
        files += list(_native_files())
    files += [
        (f"{info}/METADATA", _metadata(project).encode(), 0o644),
        (
            f"{info}/WHEEL",
            b"Wheel-Version: 1.0\nGenerator: zun_build\nRoot-Is-Purelib: "
            + (b"false" if native else b"true")
            + f"\nTag: {tag}\n".encode(),
            0o644,
        ),
    ]
    record = []
    name = f"{stem}-{tag}.whl"
    with zipfile.ZipFile(Path(directory) / name, "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data, mode in files:
            entry = zipfile.ZipInfo(path, date_time=(1980, 1, 1, 0, 0, 0))
            entry.external_attr = (0o100000 | mode) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(entry, data)
            digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
            record.append(f"{path},sha256={digest.decode()},{len(data)}")
        record.append(f"{info}/RECORD,,")
        wheel.writestr(f"{info}/RECORD", "\n".join(record) + "\n")
    return name


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _wheel(wheel_directory, _module_files())


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # A path entry for this source folder: the module is imported from where it is edited, and
    # finds the native files in the checkout's build.
    return _wheel(wheel_directory, [(f"{_PACKAGE}.pth", f"{_SOURCE}\n".encode())], native=False)


def _native_sources():
    """The build inputs of the native files, as native/PATH: the top-level files CMake reads and
    every source folder of the checkout (or of the sdist this one is built from), in a fixed
    order. Build folders (build*), hidden files and Python caches are left out."""
    for name in ("CMakeLists.txt", "CMakePresets.json"):
        path = _CHECKOUT / name
        yield f"native/{name}", path.read_bytes(), _mode(path)
    for folder in sorted(_CHECKOUT.iterdir()):
        if (not folder.is_dir() or folder.name.startswith((".", "build"))
                or folder.name in _NOT_PACKED):
            continue
        for path in sorted(folder.rglob("*")):
            relative = path.relative_to(_CHECKOUT)
            if path.is_dir() or any(p.startswith(".") or p == "__pycache__"
                                    for p in relative.parts):
                continue
            yield f"native/{relative.as_posix()}", path.read_bytes(), _mode(path)


def _mode(path: Path) -> int:
    return 0o755 if path.stat().st_mode & 0o100 else 0o644


def build_sdist(sdist_directory, config_settings=None):
    """The module, this backend and the native sources, so that the sdist unpacked alone builds
    the native files and installs as a checkout does."""
    project = _project()
    stem = f"{project['name']}-{project['version']}"
    files = [
        ("pyproject.toml", (_SOURCE / "pyproject.toml").read_bytes(), 0o644),
        ("build_backend/zun_build.py", Path(__file__).read_bytes(), 0o644),
        ("PKG-INFO", _metadata(project).encode(), 0o644),
        *((path, data, 0o644) for path, data in _module_files()),
        *_native_sources(),
    ]
    name = f"{stem}.tar.gz"
    with tarfile.open(Path(sdist_directory) / name, "w:gz") as sdist:
        for path, data, mode in files:
            entry = tarfile.TarInfo(f"{stem}/{path}")
            entry.size = len(data)
            entry.mode = mode
            sdist.addfile(entry, io.BytesIO(data))
    return name


if __name__ == "__main__":
    # python3 build_backend/zun_build.py sdist DIRECTORY: the sdist without the build module
    # (PEP 517's frontend), which a machine may not have.
    if len(sys.argv) != 3 or sys.argv[1] != "sdist":
        sys.exit("usage: zun_build.py sdist DIRECTORY")
    Path(sys.argv[2]).mkdir(parents=True, exist_ok=True)
    print(Path(sys.argv[2]) / build_sdist(sys.argv[2]))
