"""The build backend of the zun package (PEP 517, with PEP 660 editable installs): it packs the
pure-Python module into a wheel with the standard library alone, so building needs nothing
fetched. Metadata comes from pyproject.toml's [project] table."""

import base64
import hashlib
import io
import tarfile
import tomllib
import zipfile
from pathlib import Path

_SOURCE = Path(__file__).resolve().parents[1]  # python/
_PACKAGE = "zun"
_LEFT_OUT = {"_install_location.py"}  # written by cmake --install beside an installed module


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


def _wheel(directory, files) -> str:
    project = _project()
    stem = f"{project['name']}-{project['version']}"
    info = f"{stem}.dist-info"
    files = list(files) + [
        (f"{info}/METADATA", _metadata(project).encode()),
        (
            f"{info}/WHEEL",
            b"Wheel-Version: 1.0\nGenerator: zun_build\nRoot-Is-Purelib: true\n"
            b"Tag: py3-none-any\n",
        ),
    ]
    record = []
    name = f"{stem}-py3-none-any.whl"
    with zipfile.ZipFile(Path(directory) / name, "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data in files:
            wheel.writestr(path, data)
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
    # A path entry for this source folder: the module is imported from where it is edited.
    return _wheel(wheel_directory, [(f"{_PACKAGE}.pth", f"{_SOURCE}\n".encode())])


def build_sdist(sdist_directory, config_settings=None):
    project = _project()
    stem = f"{project['name']}-{project['version']}"
    files = [
        ("pyproject.toml", (_SOURCE / "pyproject.toml").read_bytes()),
        ("build_backend/zun_build.py", Path(__file__).read_bytes()),
        ("PKG-INFO", _metadata(project).encode()),
        *_module_files(),
    ]
    name = f"{stem}.tar.gz"
    with tarfile.open(Path(sdist_directory) / name, "w:gz") as sdist:
        for path, data in files:
            entry = tarfile.TarInfo(f"{stem}/{path}")
            entry.size = len(data)
            entry.mode = 0o644
            sdist.addfile(entry, io.BytesIO(data))
    return name
