# Sourced by the set-up scripts: installs, on Debian or Ubuntu, what building
# and testing kelxfer needs and the machine does not have yet.
KELXFER_PACKAGES="cmake ninja-build g++ libncurses-dev libgtest-dev libbenchmark-dev tmux gramps clang-14 libclang-rt-14-dev"

kelxfer_missing_packages() {
    local p missing=""
    for p in $KELXFER_PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    echo "$missing"
}

kelxfer_install_deps() {
    if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
        echo "Not a Debian system: install by hand: $KELXFER_PACKAGES" >&2
        return 0
    fi
    local missing
    missing=$(kelxfer_missing_packages)
    [ -z "$missing" ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "Missing:$missing (and no sudo to install them)" >&2; return 1; }
        sudo="sudo"
    fi
    echo "Installing:$missing"
    $sudo apt-get update -q &&
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
}
