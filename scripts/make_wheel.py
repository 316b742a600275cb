#!/usr/bin/env python3
"""Builds the wheel of the Python package ryn_usr with the library, the
definition files and the simulator inside, from a staged install (cmake
--install with the components runtime and simulator), with the standard
library only: nothing is downloaded and no build backend is needed.

    make_wheel.py STAGE OUTDIR      prints the wheel's path

In the wheel the package holds lib/libryn_usr.so.MAJOR, lib/sim/libryn_hid.so
(the simulator in a folder of its own, never beside the library) and share/
(the definition files); its _layout.py names them.
"""
import base64
import hashlib
import os
import re
import sys
import sysconfig
import zipfile
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[1] / "bindings" / "python"
LAYOUT = '''# Where the library's files lie relative to this package's folder, as the
# wheel holds them.
from typing import Optional

LIBRARY: Optional[str] = "lib/libryn_usr.so.{major}"
DEFINITIONS_DIR: Optional[str] = "share"
SIMULATOR: Optional[str] = "lib/sim/libryn_hid.so"
'''


def package_version():
    text = (SOURCE / "ryn_usr" / "_version.py").read_text()
    return re.search(r'__version__ = "([^"]+)"', text).group(1)


def main(stage, outdir):
    stage, outdir = Path(stage), Path(outdir)
    version = package_version()
    major = version.split(".")[0]
    library = stage / "lib" / ("libryn_usr.so." + major)
    simulator = stage / "lib" / "ryn_usr" / "sim" / "libryn_hid.so"
    definitions = stage / "share" / "ryn_usr"
    for needed in (library, simulator, definitions / "ryn_cali_info_param_def.ini"):
        if not needed.exists():
            sys.exit("make_wheel.py: %s is missing from the staged install" % needed)

    files = []  # (name in the wheel, bytes, executable)
    for source in sorted((SOURCE / "ryn_usr").iterdir()):
        if source.name == "_layout.py" or not (source.suffix == ".py" or source.name == "py.typed"):
            continue
        files.append(("ryn_usr/" + source.name, source.read_bytes(), False))
    files.append(("ryn_usr/_layout.py", LAYOUT.format(major=major).encode(), False))
    files.append(("ryn_usr/lib/libryn_usr.so." + major, library.resolve().read_bytes(), True))
    files.append(("ryn_usr/lib/sim/libryn_hid.so", simulator.resolve().read_bytes(), True))
    for source in sorted(definitions.iterdir()):
        if source.is_file():
            files.append(("ryn_usr/share/" + source.name, source.resolve().read_bytes(), False))

    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    tag = "py3-none-" + platform
    info = "ryn_usr-%s.dist-info" % version
    readme = (SOURCE / "README.md").read_text()
    metadata = ("Metadata-Version: 2.1\nName: ryn_usr\nVersion: %s\n"
                "Summary: Calibration, device information and firmware of an optical touch-screen controller, "
                "through libryn_usr\nRequires-Python: >=3.9\nClassifier: Typing :: Typed\n"
                "Description-Content-Type: text/markdown\n\n%s" % (version, readme))
    wheel = "Wheel-Version: 1.0\nGenerator: ryn_usr make_wheel.py\nRoot-Is-Purelib: false\nTag: %s\n" % tag
    files += [(info + "/METADATA", metadata.encode(), False), (info + "/WHEEL", wheel.encode(), False),
              (info + "/top_level.txt", b"ryn_usr\n", False)]

    record = []
    for name, data, _ in files:
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        record.append("%s,sha256=%s,%d" % (name, digest, len(data)))
    record.append(info + "/RECORD,,")
    files.append((info + "/RECORD", ("\n".join(record) + "\n").encode(), False))

    outdir.mkdir(parents=True, exist_ok=True)
    target = outdir / ("ryn_usr-%s-%s.whl" % (version, tag))
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data, executable in files:
            entry = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            entry.external_attr = (0o100755 if executable else 0o100644) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(entry, data)
    print(target)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: make_wheel.py STAGE OUTDIR")
    main(*sys.argv[1:])
