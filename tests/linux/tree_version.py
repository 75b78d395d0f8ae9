#!/usr/bin/env python3
"""tools/version on real trees: each commit raises the version by one, a copy
of the tree inside a clone (the Debian build's build-deb/source) does not
take the clone's history but its own VERSION file, else 2.0.0; and this
build's version is its source tree's (a new commit reconfigures the build).

    tree_version.py SOURCE [BUILD_VERSION]

BUILD_VERSION is left out when the build was given its version."""
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

source = Path(sys.argv[1])
failures = []


def version_of(tree):
    return subprocess.run([tree / "tools" / "version"], check=True, capture_output=True, text=True).stdout.strip()


def expect(what, got, wanted):
    if got != wanted:
        failures.append(f"{what}: {got!r}, not {wanted!r}")


def git(tree, *arguments):
    environment = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t",
                       GIT_COMMITTER_EMAIL="t@t")
    subprocess.run(["git", "-C", tree, *arguments], check=True, capture_output=True, env=environment)


with tempfile.TemporaryDirectory() as folder:
    clone = Path(folder) / "clone"
    (clone / "tools").mkdir(parents=True)
    shutil.copy(source / "tools" / "version", clone / "tools")
    git(clone, "init", "-q")
    git(clone, "add", ".")
    git(clone, "commit", "-q", "-m", "first")
    expect("the first commit", version_of(clone), "2.0.1")
    git(clone, "commit", "-q", "--allow-empty", "-m", "second")
    expect("the second commit", version_of(clone), "2.0.2")

    copy = clone / "build-deb" / "source"
    shutil.copytree(clone / "tools", copy / "tools")
    expect("a copy without VERSION inside the clone", version_of(copy), "2.0.0")
    (copy / "VERSION").write_text("2.0.2\n")
    expect("a copy with VERSION inside the clone", version_of(copy), "2.0.2")

if len(sys.argv) > 2:
    expect("this build", sys.argv[2], version_of(source))

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
