# Shared by scripts/run, scripts/test and scripts/package: install what is
# missing, then build. Running the program needs only the packages below; a
# script adds its own (the test framework, the packaging tools) as arguments.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

packages=(cmake g++ make pkg-config qt6-base-dev zlib1g-dev libcdio-dev libcdio-paranoia-dev libcue-dev
          libmp3lame-dev libtag1-dev libdiscid-dev fonts-dejavu-core fonts-dejavu-extra "$@")

# How the user running the script gets a command run as root: "root" (no
# prefix needed), "sudo", or "none" when only root itself can.
root_access() {
    if [ "$(id -u)" -eq 0 ]; then echo root
    elif command -v sudo >/dev/null; then echo sudo
    else echo none
    fi
}

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    case $(root_access) in
        sudo) sudo=(sudo) ;;
        none)
            echo "Nothing was installed: these packages are missing, and installing them needs root" >&2
            echo "(sudo is not installed either). As root, run:" >&2
            echo "    apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
            echo "then run scripts/$(basename "$0") again." >&2
            exit 1 ;;
    esac
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Arguments go to CMake's configure step; settings not given keep what the
# build folder has.
build() {
    cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$top/build" -j "$(nproc)"
}
