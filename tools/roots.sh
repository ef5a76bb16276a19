# Debian roots under /var/cache, made with debootstrap and shared by every
# checkout on the machine; sourced by tools/env, tools/wheel and
# tools/wheel-check.
#
#   root_path SUITE PACKAGES     where the root of these packages lives
#   ensure_root SUITE PACKAGES   makes it, once, under a lock
#   run_in_root ROOT COMMAND...  runs COMMAND in it, in the current folder
#   pyenv_python MINOR           the host's newest pyenv CPython 3.MINOR
#
# A root is named by its suite and a hash of its package list (comma
# separated, as debootstrap takes it), so that a changed list makes a new
# root and nobody's old one changes under them.

roots_checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
roots_cache=${OMBRIX_ROOT_CACHE:-/var/cache/ombrix}

root_path() {
    echo "$roots_cache/$1-$(printf '%s' "$2" | sha256sum | cut -c1-12)"
}

ensure_root() {
    local suite=$1 packages=$2 root
    root=$(root_path "$suite" "$packages")
    [[ -x $root/usr/bin/python3 ]] && return 0
    mkdir -p "$roots_cache"
    (
        flock 9
        [[ -x $root/usr/bin/python3 ]] && exit 0
        if ! command -v debootstrap >/dev/null; then
            apt-get install -y debootstrap >&2 || { apt-get update >&2 && apt-get install -y debootstrap >&2; }
        fi
        local tmp="$root.tmp.$$" log="$roots_cache/debootstrap.log"
        rm -rf "$tmp"
        echo "creating the $suite root $root (takes a few minutes)" >&2
        if ! debootstrap --variant=minbase --include="$packages" "$suite" "$tmp" >"$log" 2>&1; then
            tail -n 30 "$log" >&2
            rm -rf "$tmp"
            echo "debootstrap failed" >&2
            exit 1
        fi
        mv "$tmp" "$root"
    ) 9>"$roots_cache/.lock"
}

# A private mount namespace: the mounts vanish with the command, whether it
# succeeds or fails, and parallel invocations do not see each other's mounts.
# The checkout is bind-mounted at its own path, and so is the corpus beside
# it, read-only, where there is one. The commands run in the namespace; given
# with -c so that the command keeps the caller's standard input (an
# interactive python3, say).
run_in_root() {
    local root=$1 corpus=${OMBRIX_CORPUS:-$roots_checkout/../shared/corpus}
    shift
    local inner
    inner=$(cat <<'INNER'
set -euo pipefail
root=$1 checkout=$2 corpus=$3 cwd=$4
shift 4
mkdir -p "$root$checkout"
mount --bind "$checkout" "$root$checkout"
mount -t proc proc "$root/proc"
if [[ -d $corpus ]]; then
    corpus=$(cd "$corpus" && pwd)
    mkdir -p "$root$corpus"
    mount --bind -o ro "$corpus" "$root$corpus"
    export OMBRIX_CORPUS=$corpus
fi
export HOME=/root LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
exec chroot "$root" /bin/sh -c 'cd "$1" && shift && exec "$@"' sh "$cwd" "$@"
INNER
    )
    unshare --mount --propagation private -- /bin/bash -c "$inner" bash "$root" "$roots_checkout" "$corpus" "$PWD" "$@"
}

# The host image's pyenv interpreters (3.10 to 3.13, each with its headers)
# give the wheels of the versions that no Debian root here has. Prints the
# newest 3.MINOR's interpreter, or fails saying which is missing.
pyenv_python() {
    local minor=$1 versions python
    versions=$( (pyenv root 2>/dev/null || echo "${PYENV_ROOT:-$HOME/.pyenv}") | tail -n 1)/versions
    python=$(ls -d "$versions"/3."$minor".[0-9]*/bin/python3."$minor" 2>/dev/null | sort -V | tail -n 1)
    if [[ -z $python ]]; then
        echo "no CPython 3.$minor in $versions (pyenv install 3.$minor)" >&2
        return 1
    fi
    echo "$python"
}
