# Shared by ./run, ./test and tools/bench: installs what is missing, configures and builds.
# shellcheck shell=bash

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# install_packages PACKAGE...
install_packages() {
    local package missing=()
    for package in "$@"; do
        dpkg-query -W -f '${db:Status-Status}\n' "$package" 2>/dev/null | grep -qx installed || missing+=("$package")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    echo "Installing ${missing[*]}" >&2
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

install_dependencies() {
    local packages
    mapfile -t packages < <(grep -v -e '^#' -e '^$' "$root/packages.txt")
    install_packages "${packages[@]}"
}

# build FOLDER [CMAKE OPTION...]
build() {
    local folder=$1
    shift
    install_dependencies
    [ -f "$folder/build.ninja" ] || cmake -S "$root" -B "$folder" -G Ninja "$@"
    cmake --build "$folder" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
}
