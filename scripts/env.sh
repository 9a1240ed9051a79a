# Shared settings of scripts/run and scripts/test (sourced).
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${TUVIMO_BUILD_DIR:-$ROOT/build}"
JOBS="${TUVIMO_JOBS:-$(nproc 2>/dev/null || echo 2)}"
# Chromium's sandbox cannot run as root; ordinary users keep it.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

# configure_and_build DIR TARGETS [CMAKE OPTIONS…] — TARGETS is one word or a quoted list.
configure_and_build() {
  local dir="$1" targets="$2"; shift 2
  local launcher=()
  # A compiler cache, where installed, makes rebuilds of other checkouts cheap: paths inside the
  # checkout are hashed relative to it, so a fresh clone elsewhere hits what another one compiled.
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  fi
  # The web client's home server is the local reference server here; a release build names its own.
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DTUVIMO_HOME_API_BASE=http://127.0.0.1:8787 "$@" >/dev/null || return 1
  # shellcheck disable=SC2086
  ninja -C "$dir" -j "$JOBS" $targets
}
