#!/usr/bin/env python3
"""Fails when a library linked into the Windows programs has no notice in
THIRD-PARTY-NOTICES.txt, the file the packages carry beside them.

    third_party_notices.py BUILD [--also-linked ARCHIVE]

What is linked is read from the programs' own link lines (the Makefile
generator's linkLibs.rsp and link.txt): every archive but our own
(libruvuzavizer_*) needs a notice naming it, as "(libNAME.a)" at the end
of its title line; the Windows import libraries and the run time that
-static links in come with mingw-w64, whose notice names libwinpthread.a.
--also-linked adds an archive (one that has no notice) to show that the
check fails for it."""
import shlex
import subprocess
import sys
from pathlib import Path

PROGRAMS = ("ruvuzavizer", "ruvuzavizer-supervisor")
RULE = "=" * 80
MINGW_PACKAGE = "mingw-w64-x86-64-dev"
MINGW_LIBRARIES = Path("/usr/x86_64-w64-mingw32/lib")
MINGW_NOTICE = "libwinpthread.a"

build = Path(sys.argv[1])
also_linked = sys.argv[3:4] if sys.argv[2:3] == ["--also-linked"] else []
failures = []


def notices(text):
    """The library file each notice names, and whether a text follows."""
    lines = text.splitlines()
    named = {}
    for at, line in enumerate(lines[:-1]):
        if line == RULE and lines[at + 1].endswith(".a)"):
            title = lines[at + 1]
            body = "\n".join(lines[at + 2:]).split(RULE)[0]
            named[title[title.rindex("(") + 1:-1]] = bool(body.strip())
    return named


def owners(paths):
    """The Debian package of each path that one installed."""
    found = subprocess.run(["dpkg", "-S", *map(str, paths)], capture_output=True, text=True).stdout
    return {Path(line.split(": ", 1)[1]): line.split(":", 1)[0] for line in found.splitlines() if ": " in line}


notices_file = build / "THIRD-PARTY-NOTICES.txt"
if not notices_file.is_file():
    sys.exit(f"{notices_file} is missing")
named = notices(notices_file.read_text())

archives, libraries, static = set(also_linked), set(), False
for program in PROGRAMS:
    folder = build / "CMakeFiles" / f"{program}.dir"
    try:
        items = shlex.split((folder / "linkLibs.rsp").read_text())
        static |= "-static" in shlex.split((folder / "link.txt").read_text())
    except FileNotFoundError as missing:
        sys.exit(f"the link line of {program} is not where the Makefile generator writes it: {missing}")
    archives |= {Path(item).name for item in items if item.endswith(".a")}
    libraries |= {item[2:] for item in items if item.startswith("-l")}

needed = {archive for archive in archives if not archive.startswith("libruvuzavizer_")}
# An -l library is mingw-w64's (a Windows import library) or needs its own.
paths = {MINGW_LIBRARIES / f"lib{library}.a" for library in libraries}
owned = owners(paths)
for path in sorted(paths):
    if owned.get(path) == MINGW_PACKAGE:
        needed.add(MINGW_NOTICE)
    elif path.exists():
        needed.add(path.name)
    else:
        failures.append(f"-l{path.name[3:-2]} is linked, and it is not {path}: whose is it?")
if static:
    needed.add(MINGW_NOTICE)

for archive in sorted(needed):
    if archive not in named:
        failures.append(f"{archive} is linked into the Windows programs and has no notice in {notices_file}")
    elif not named[archive]:
        failures.append(f"the notice of {archive} holds no licence text")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
