#!/usr/bin/env bash
# The layer check (cmake/layers.cmake) passes on the tree, and catches what it is for: each
# case plants one fault into a fresh copy of src/ and the check has to fail, naming the file
# and what it includes or names.
#   tests/layers.sh CMAKE SOURCE_DIR
set -euo pipefail
CMAKE=$1
ROOT=$2
CHECK=$ROOT/cmake/layers.cmake
TMP=$(mktemp -d "${TMPDIR:-/tmp}/scrivlet-layers.XXXXXX")
trap 'rm -rf "$TMP"' EXIT
fail=0

if ! out=$("$CMAKE" -DSRC="$ROOT/src" -P "$CHECK" 2>&1); then
  echo "the tree breaks its layers:"; echo "$out"; fail=1
fi

# file to change | line appended to it | text the check's report must hold
cases=(
  "text/document.h|#include \"app/core/workspace.h\"|src/text/document.h includes app/core/workspace.h: text looks up to app core"
  "base/parallel.cpp|#include \"text/document.h\"|src/base/parallel.cpp includes text/document.h: base looks up to text"
  "files/core/parts.h|#include \"app/frmmain.h\"|src/files/core/parts.h includes app/frmmain.h: subsystem cores looks up to glue"
  "search/core/findtext.cpp|  #  include \"page/page.h\" // spaced|src/search/core/findtext.cpp includes page/page.h: subsystem cores looks up to page"
  "edit/core/session.h|#include \"page/page.h\"|src/edit/core/session.h includes page/page.h: subsystem cores looks up to page"
  "page/page.h|#include \"platform/editcontrol.h\"|src/page/page.h includes platform/editcontrol.h: page looks up to platform"
  "app/core/workspace.h|#include \"platform/services.h\"|src/app/core/workspace.h includes platform/services.h: app core looks up to platform"
  "platform/editcontrol.h|#include \"app/frmmain.h\"|src/platform/editcontrol.h includes app/frmmain.h: platform looks up to glue"
  "platform/services.h|void attach(QWidget* w);|src/platform/services.h names QWidget"
  "platform/errors.h|class QPrinter;|src/platform/errors.h names QPrinter"
  "text/utf8.h|#include \"nowhere/thing.h\"|src/text/utf8.h includes nowhere/thing.h, which belongs to no layer"
  "NEW:widgets/core/new.cpp|int x;|src/widgets/core/new.cpp belongs to no layer"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file line want <<<"$c"
  rm -rf "$TMP/src" && cp -r "$ROOT/src" "$TMP/src"
  if [[ $file == NEW:* ]]; then
    file=${file#NEW:}
    mkdir -p "$(dirname "$TMP/src/$file")"
  else
    [ -f "$TMP/src/$file" ] || { echo "case file src/$file is gone: update tests/layers.sh"; fail=1; continue; }
  fi
  printf '%s\n' "$line" >>"$TMP/src/$file"
  if out=$("$CMAKE" -DSRC="$TMP/src" -P "$CHECK" 2>&1); then
    echo "not caught: '$line' in src/$file"; fail=1
  elif ! grep -qF -- "$want" <<<"$out"; then
    echo "caught without saying '$want':"; echo "$out"; fail=1
  fi
done

# Allowed: a layer including itself and those below, a subsystem core another one beside it.
rm -rf "$TMP/src" && cp -r "$ROOT/src" "$TMP/src"
printf '%s\n' '#include "files/core/parts.h"' >>"$TMP/src/recovery/core/record.h"
printf '%s\n' '#include "base/progress.h"' >>"$TMP/src/page/page.h"
printf '%s\n' '#include "page/page.h"' >>"$TMP/src/platform/editcontrol.h"
printf '%s\n' '// QWidgets live in qt/' >>"$TMP/src/platform/services.h"
printf '%s\n' '#include "tabstrip.moc"' >>"$TMP/src/platform/qt/tabstrip.h"
if ! out=$("$CMAKE" -DSRC="$TMP/src" -P "$CHECK" 2>&1); then
  echo "a downward include was taken for an upward one:"; echo "$out"; fail=1
fi

[ $fail = 0 ] && echo "layers: the tree passes and every planted fault is caught"
exit $fail
