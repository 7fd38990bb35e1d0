#!/usr/bin/env bash
# Fails when a shared Korvane library exports a member of a class that only an internal
# header (src/<module>/*.h) defines: such classes must stay inside their library.
#   check_exports.sh SOURCE_DIR LIBRARY...
set -euo pipefail
SOURCE_DIR=$1
shift

# Classes and structs the internal headers define and no public header does.
defined() { sed -nE 's/^[[:space:]]*(class|struct) ([A-Za-z_][A-Za-z0-9_]*)( final)?[[:space:]]*[:{].*/\2/p' "$@" | sort -u; }
internal=$(comm -23 <(defined "$SOURCE_DIR"/src/*/*.h) <(defined "$SOURCE_DIR"/include/korvane/*/*.h))
[[ -n "$internal" ]] || { echo "no internal classes found under $SOURCE_DIR/src" >&2; exit 1; }
pattern=$(echo "$internal" | paste -sd'|')

status=0
for library in "$@"; do
  # Members of an internal class: "ns::Class::member"; a standard template merely
  # instantiated over one (std::...<ns::Class>) is no member of it.
  leaks=$(nm -D --defined-only "$library" | c++filt | cut -d' ' -f3- |
    grep -E "^([A-Za-z_][A-Za-z0-9_]*::)*($pattern)::" || true)
  if [[ -n "$leaks" ]]; then
    echo "$library exports internal classes:" >&2
    echo "$leaks" | head -20 >&2
    status=1
  else
    echo "$library: no internal class exported"
  fi
done
exit $status
