#!/usr/bin/env python3
"""Fails when the libraries that tools/install-deps installs (for the host
and for arm64) and the Debian package's library build dependencies differ:
a library added to one list only would build here and not in a clean
package build, or build the package for amd64 and not for arm64."""
import re
import subprocess
import sys
from pathlib import Path

source = Path(sys.argv[1])
installed = set(
    subprocess.run([source / "tools" / "install-deps", "--libraries"], check=True, capture_output=True, text=True)
    .stdout.split())

control = (source / "debian" / "control").read_text()
field = re.search(r"^Build-Depends:(.*?)^\S", control, re.S | re.M)
if field is None:
    sys.exit("debian/control has no Build-Depends field")
# Each entry's package name, without its version, architectures or profiles.
names = {entry.split()[0].split(":")[0] for entry in field.group(1).split(",") if entry.strip()}
build_depends = {name for name in names if name.endswith("-dev")}

for missing, where in ((build_depends - installed, "tools/install-deps"),
                       (installed - build_depends, "debian/control's Build-Depends")):
    for name in sorted(missing):
        print(f"{name} is missing from {where}")
sys.exit(1 if installed != build_depends else 0)
