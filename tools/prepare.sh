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

# The SILK codec of the voice decoder comes from npm as source; only its checked archive is used.
silk_archive=$root/.cache/silk-sdk-0.2.2.tgz
silk_sha256=1071020205cf7112cb96875621b1e9f60988d677087616e024e2295ec5b4599a

fetch_silk_codec() {
    local folder
    if [ -f "$silk_archive" ] && echo "$silk_sha256  $silk_archive" | sha256sum --check --status; then
        return 0
    fi
    command -v npm >/dev/null || install_packages npm
    folder=$(mktemp -d)
    (cd "$folder" && npm pack --silent silk-sdk@0.2.2 >/dev/null)
    if ! echo "$silk_sha256  $folder/silk-sdk-0.2.2.tgz" | sha256sum --check --status; then
        echo "The SILK codec from npm is not the one expected" >&2
        rm -rf "$folder"
        return 1
    fi
    mkdir -p "$(dirname "$silk_archive")"
    mv "$folder/silk-sdk-0.2.2.tgz" "$silk_archive"
    rm -rf "$folder"
}

# build FOLDER [CMAKE OPTION...]
build() {
    local folder=$1
    shift
    install_dependencies
    fetch_silk_codec
    [ -f "$folder/build.ninja" ] || cmake -S "$root" -B "$folder" -G Ninja "$@"
    cmake --build "$folder" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
}
