# Sourced by the scripts: where each supported CPython is, and timed stages.

# The CPython versions the layer supports, oldest first.
VYR_PYTHON_VERSIONS=(3.11 3.12 3.13)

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
