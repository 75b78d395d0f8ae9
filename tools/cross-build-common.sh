# What the cross-builds of Debian's libraries for the Windows build share,
# sourced by tools/cross-build-picture-libraries and tools/cross-build-curl
# after they set `packages` (source packages, one a word) and `prefix`:
#
#   cross_build_begin SCRIPT   exits at once when PREFIX was built by this
#                              SCRIPT from these packages, else empties it
#   cross_build_fetch          the sources, unpacked under "$work/sources"
#   source_of NAME             the folder of source package NAME
#   version_of NAME            its Debian version
#   notice ARCHIVE TITLE FILE...
#                              notices/ARCHIVE.txt for lib/ARCHIVE.a: the
#                              licence texts that travel with the programs
#                              (packaging/windows/windows_package.cmake
#                              gathers them; tests/windows/third_party_notices.py
#                              fails for a linked library without one)
#   cross_cmake SOURCE BUILD TARGET [OPTION...]
#   cross_build_end            drops the work folder and stamps PREFIX
#
# The sources are fetched with apt-get into PREFIX's own apt state (its own
# source list, lists and cache): the machine's apt configuration and
# package lists stay as they are, and neither root nor deb-src lines are
# needed. apt checks what it fetches against the signed archive's hashes.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
toolchain="$here/../cmake/mingw-w64-x86_64.cmake"
triplet=x86_64-w64-mingw32
jobs=${JOBS:-$(nproc)}

cross_build_begin() {  # SCRIPT
  stamp="$prefix/built-from"
  # A change to the script or to this file builds anew.
  wanted="${packages[*]} $(cat "$1" "${BASH_SOURCE[0]}" | sha256sum | cut -c1-16)"
  if [[ -f "$stamp" && "$(cat "$stamp")" == "$wanted" ]]; then exit 0; fi
  rm -rf "$prefix"
  work="$prefix/work"
  mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/sources" \
    "$prefix/include" "$prefix/lib" "$prefix/notices"
  echo "Cross-building ${packages[*]} for Windows into $prefix"
}

cross_build_fetch() {
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  {
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main"
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main"
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main"
  } >"$work/apt/sources.list"
  local apt_options=(
    -o "Dir::Etc::SourceList=$work/apt/sources.list" -o Dir::Etc::SourceParts=-
    -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
    # Our own folders: no lock on the machine's, and no download user that
    # cannot write to them.
    -o Debug::NoLocking=1 -o "APT::Sandbox::User=$(id -un)"
  )
  apt-get -qq "${apt_options[@]}" update
  (cd "$work/sources" && apt-get -qq "${apt_options[@]}" source --download-only "${packages[@]}" >/dev/null)
  local dsc
  for dsc in "$work/sources"/*.dsc; do
    # Debian's patches applied; apt has already checked the files.
    (cd "$work/sources" && dpkg-source --no-check -x "$dsc" >/dev/null)
  done
}

source_of() { find "$work/sources" -maxdepth 1 -type d -name "$1-*" | head -n 1; }
version_of() { basename "$(find "$work/sources" -maxdepth 1 -name "$1_*.dsc" | head -n 1)" .dsc | cut -d_ -f2; }

notice() {  # ARCHIVE TITLE FILE...
  local archive=$1 title=$2 file
  shift 2
  {
    echo "$title ($archive.a)"
    for file in "$@"; do
      printf '\n--- %s\n\n' "$(basename "$file")"
      cat "$file"
    done
  } >"$prefix/notices/$archive.txt"
}

cross_cmake() {  # SOURCE BUILD TARGET [OPTION...]
  local source=$1 build=$2 target=$3
  shift 3
  cmake -S "$source" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$work/unused" "$@" >/dev/null
  cmake --build "$build" -j"$jobs" --target "$target" >/dev/null
}

cross_build_end() {
  # Only the results are kept.
  rm -rf "$work"
  echo "$wanted" >"$stamp"
}
