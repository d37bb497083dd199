# Sourced by the scripts: where each supported CPython is, and timed stages.

# The CPython versions the layer supports, oldest first. The wheel stages test each one this
# machine has; the newest two come from a Debian unstable tree (below) as well.
VYR_PYTHON_VERSIONS=(3.11 3.12 3.13 3.14 3.15)

# Prints the interpreter of CPython VERSION (e.g. 3.12), or nothing when the machine has none:
# the python3 on the path when it is that version, else pyenv's, else pythonVERSION on the path.
vyr_python() {
  local version=$1 prefix
  if [ "$(python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')" = "$version" ]; then
    command -v python3
  elif command -v pyenv >/dev/null && prefix=$(pyenv prefix "$version" 2>/dev/null) \
      && [ -x "$prefix/bin/python$version" ]; then
    echo "$prefix/bin/python$version"
  else
    command -v "python$version" || true
  fi
}

# stage NAME COMMAND...: runs the command and records its wall time for vyr_stage_summary.
VYR_STAGES=()
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "=== ${name}"
  "$@"
  VYR_STAGES+=("$(printf '%5ds  %s' $((SECONDS - start)) "$name")")
}

vyr_stage_summary() {
  echo "=== wall time of each stage"
  printf '%s\n' "${VYR_STAGES[@]}"
  printf '%5ds  total\n' "$SECONDS"
}

# --- CPython 3.14 and 3.15 from a Debian unstable tree (scripts/sid.sh, which runs these as root) ---
# The tree lives outside the repository, so every clone on the machine reuses it; it is made once
# with debootstrap (one to two minutes) and afterwards only gains the packages it lacks.
VYR_SID_PYTHON_VERSIONS=(3.14 3.15)
VYR_SID_ROOT=${VYR_SID_ROOT:-/var/cache/vyr/sid}
VYR_SID_PACKAGES=(python3.14-dev python3.15-dev python3.14-venv python3.15-venv g++ cmake
  ninja-build libssl-dev git ca-certificates)
# What the suite needs from PyPI, in one virtual environment per version kept in the tree under a
# name derived from this list: a changed list makes new environments.
VYR_SID_PIP=(pytest hypothesis cryptography "scikit-build-core>=0.10")
# Where the repository is mounted inside the tree.
VYR_SID_SOURCE=/vyr/src

# The Debian mirror: VYR_SID_MIRROR, else the first one this machine's apt uses, else Debian's.
vyr_sid_mirror() {
  if [ -n "${VYR_SID_MIRROR:-}" ]; then
    echo "$VYR_SID_MIRROR"
    return
  fi
  local mirror
  mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources 2>/dev/null \
    | sed -nE 's%^(URIs:|deb)[[:space:]]+(\[[^]]*\][[:space:]]+)?([a-z]+://[^[:space:]]+/debian)/?([[:space:]].*)?$%\3%p' \
    | head -n 1 || true)  # a sources file that does not exist is no failure
  echo "${mirror:-http://deb.debian.org/debian}"
}

# vyr_sid_run USER COMMAND...: runs COMMAND inside the tree as USER (uid:gid), in a mount
# namespace of its own holding /proc, /dev and the repository (at VYR_SID_SOURCE). The mounts are
# seen by this command only, so concurrent runs from other clones do not meet, and they are gone
# when it ends, however it ends: the trap unmounts them, and the namespace goes with its last
# process. The environment is a clean one (the machine's pip and proxy settings name files that
# are not in the tree), with the machine's CA bundle for pip.
vyr_sid_run() {
  unshare --mount --propagation private \
    bash -c 'source scripts/lib.sh && vyr_sid_mounted "$@"' vyr_sid_run "$PWD" "$@"
}

# The part of vyr_sid_run inside the namespace: REPOSITORY USER COMMAND...
vyr_sid_mounted() {
  set -euo pipefail
  local repository=$1 user=$2 root=$VYR_SID_ROOT
  shift 2
  # shellcheck disable=SC2064 # the paths now: the locals are gone when the trap runs
  trap "umount -R $(printf '%q ' "$root$VYR_SID_SOURCE" "$root/dev" "$root/proc") || true" EXIT
  mkdir -p "$root$VYR_SID_SOURCE"
  mount --bind /proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --bind "$repository" "$root$VYR_SID_SOURCE"
  local -a environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    LANG=C.UTF-8 SSL_CERT_FILE=/etc/vyr/host-ca.pem PIP_CERT=/etc/vyr/host-ca.pem
    PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_ROOT_USER_ACTION=ignore)
  if [ "$user" = 0:0 ]; then environment+=(HOME=/root); else environment+=(HOME=/tmp); fi
  [ -z "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ] \
    || environment+=("CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL")
  chroot --userspec="$user" "$root" /usr/bin/env -i "${environment[@]}" \
    bash -c 'cd "$0" && exec "$@"' "$VYR_SID_SOURCE" "$@"
}

# Makes the tree when it is missing, atomically: debootstrap builds it beside the final path and
# it is renamed into place once complete, under a lock, so an interrupted or concurrent run never
# leaves or finds half a tree (the next run removes a partial one). A tree that exists is reused
# and only gains the packages of VYR_SID_PACKAGES it lacks.
vyr_sid_tree() {
  local root=$VYR_SID_ROOT lock partial missing
  mkdir -p "$(dirname "$root")"
  exec {lock}>"$root.lock"
  flock "$lock"
  for partial in "$root".new.*; do
    [ ! -e "$partial" ] || rm -rf --one-file-system "$partial"
  done
  if [ ! -d "$root" ]; then
    command -v debootstrap >/dev/null || {
      echo "debootstrap is needed to make $root (scripts/install_deps.sh installs it)" >&2
      return 1
    }
    partial=$(mktemp -d "$root.new.XXXXXX")
    chmod 755 "$partial"
    echo "making the Debian unstable tree $root from $(vyr_sid_mirror)"
    # In a mount namespace of its own: the /proc and /sys that debootstrap mounts in the new tree
    # go away with it, even when it is interrupted.
    if ! unshare --mount --propagation private debootstrap --variant=minbase \
      --include="$(IFS=,; echo "${VYR_SID_PACKAGES[*]}")" sid "$partial" "$(vyr_sid_mirror)" \
      >"$partial.log" 2>&1; then
      tail -n 30 "$partial.log" >&2
      rm -rf --one-file-system "$partial" "$partial.log"
      return 1
    fi
    rm -f "$partial.log"
    mv -T "$partial" "$root"
  fi
  # What pip and apt inside need from the machine: its CA bundle and its resolver.
  mkdir -p "$root/etc/vyr"
  cp "${PIP_CERT:-${SSL_CERT_FILE:-/etc/ssl/certs/ca-certificates.crt}}" "$root/etc/vyr/host-ca.pem"
  cp -L --remove-destination /etc/resolv.conf "$root/etc/resolv.conf"
  missing=$(chroot "$root" dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' \
    "${VYR_SID_PACKAGES[@]}" 2>&1 | awk '$1 != "ii" { print $NF }')
  if [ -n "$missing" ]; then
    echo "installing into $root:" $missing
    # The mirror may serve a fixed snapshot, whose Release file is past its validity date.
    vyr_sid_run 0:0 sh -c 'apt-get -qq -o Acquire::Check-Valid-Until=false update &&
      DEBIAN_FRONTEND=noninteractive apt-get -qq -y -o Acquire::Check-Valid-Until=false \
        install --no-install-recommends "$@" >/dev/null' sh "${VYR_SID_PACKAGES[@]}"
  fi
  flock -u "$lock"
  exec {lock}>&-
}
