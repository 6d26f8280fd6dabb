# A build backend of the standard library only: a wheel (and a source archive) of the numeko
# package, so that pip installs it without fetching build tools.
import base64
import hashlib
import io
import os
import tarfile
import zipfile

NAME = "numeko"
VERSION = "0.1.0"
_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_DIST = "%s-%s" % (NAME, VERSION)
_METADATA = ("Metadata-Version: 2.1\nName: %s\nVersion: %s\nSummary: The server side of the "
             "numeko cosimulation link: n-functions as Python functions\nRequires-Python: >=3.8\n"
             "Provides-Extra: arrays\nRequires-Dist: numpy; extra == \"arrays\"\n" % (NAME, VERSION))
# The trace tool's command, made by pip as a console script.
_ENTRY_POINTS = "[console_scripts]\nnumeko-trace = numeko.trace:main\n"
_WHEEL = "Wheel-Version: 1.0\nGenerator: numeko_build\nRoot-Is-Purelib: true\nTag: py3-none-any\n"


def _sources():
    package = os.path.join(_ROOT, NAME)
    for name in sorted(os.listdir(package)):
        if name.endswith(".py"):
            yield os.path.join(package, name), "%s/%s" % (NAME, name)


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (path, digest, len(data))


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    info = os.path.join(metadata_directory, _DIST + ".dist-info")
    os.makedirs(info, exist_ok=True)
    with open(os.path.join(info, "METADATA"), "w") as f:
        f.write(_METADATA)
    with open(os.path.join(info, "WHEEL"), "w") as f:
        f.write(_WHEEL)
    with open(os.path.join(info, "entry_points.txt"), "w") as f:
        f.write(_ENTRY_POINTS)
    return _DIST + ".dist-info"


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    wheel = "%s-py3-none-any.whl" % _DIST
    info = _DIST + ".dist-info"
    records = []
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel), "w", zipfile.ZIP_DEFLATED) as z:
        files = [(arc, open(path, "rb").read()) for path, arc in _sources()]
        files += [(info + "/METADATA", _METADATA.encode()), (info + "/WHEEL", _WHEEL.encode()),
                  (info + "/entry_points.txt", _ENTRY_POINTS.encode())]
        for arc, data in files:
            z.writestr(arc, data)
            records.append(_record_line(arc, data))
        records.append(info + "/RECORD,,")
        z.writestr(info + "/RECORD", "\n".join(records) + "\n")
    return wheel


def build_sdist(sdist_directory, config_settings=None):
    archive = _DIST + ".tar.gz"
    with tarfile.open(os.path.join(sdist_directory, archive), "w:gz") as tar:
        for name in ("pyproject.toml", "_build/numeko_build.py"):
            tar.add(os.path.join(_ROOT, name), arcname="%s/%s" % (_DIST, name))
        for path, arc in _sources():
            tar.add(path, arcname="%s/%s" % (_DIST, arc))
        data = _METADATA.encode()
        entry = tarfile.TarInfo("%s/PKG-INFO" % _DIST)
        entry.size = len(data)
        tar.addfile(entry, io.BytesIO(data))
    return archive
