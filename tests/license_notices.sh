#!/usr/bin/env bash
# Checks that every source file of the tree names its licence in an SPDX line placed under the
# comment that opens it (that comment, which says what the file is for, stays first): "//" for
# C++, "#" for CMake, shell, Python and the other scripts. Prints each file that does not.
#   license_notices.sh <source tree>
# SPDX-License-Identifier: MIT
set -uo pipefail
cd "$1" || exit 2
status=0
while IFS= read -r -d '' f; do
  case "$f" in *.cpp | *.h) c='//' ;; *) c='#' ;; esac
  tag="$c SPDX-License-Identifier: MIT"
  # The opening comment (after a shebang), then the tag right below it.
  awk -v tag="$tag" -v c="$c" '
    NR == 1 && /^#!/ { next }
    !opened { if (index($0, c) != 1 || $0 == tag) exit; opened = 1; next }
    index($0, c) == 1 && $0 != tag { next }
    { found = $0 == tag; exit }
    END { exit !found }' "$f" ||
    { echo "no \"$tag\" under the opening comment: $f"; status=1; }
  [ "$(grep -cx "$tag" "$f")" -le 1 ] || { echo "more than one \"$tag\": $f"; status=1; }
done < <(find . \( -name 'build*' -o -name 'obj-*' -o -name .git \) -prune -o -type f \
           \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name '*.py' -o -name CMakeLists.txt \
              -o -path ./.ci/run -o -path ./debian/rules \) -print0)
exit "$status"
