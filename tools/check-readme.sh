#!/bin/bash
# check-readme.sh QUENZARY FILE...: every block of each FILE (the README,
# docs/modules.md) between
#   <!-- generated: ARGS -->  and  <!-- end generated -->
# is exactly what `quenzary ARGS` prints, so that the module table and the
# parameter and key-figure tables are the modules' own. Prints the
# difference otherwise.
set -euo pipefail
q=$1
shift
python3 - "$q" "$@" <<'PY'
import re, subprocess, sys, difflib
q = sys.argv[1]
status = 0
for doc in sys.argv[2:]:
    text = open(doc, encoding="utf-8").read()
    blocks = re.findall(r"<!-- generated: (.*?) -->\n(.*?)<!-- end generated -->", text, re.S)
    if not blocks:
        sys.exit("no generated blocks in " + doc)
    for args, body in blocks:
        want = subprocess.run([q] + args.split(), check=True, capture_output=True, text=True).stdout
        if body != want:
            status = 1
            print("%s: the block for 'quenzary %s' differs from its output:" % (doc, args))
            sys.stdout.writelines(difflib.unified_diff(body.splitlines(True), want.splitlines(True), doc, "quenzary"))
    print("%s: %d generated blocks checked" % (doc, len(blocks)))
sys.exit(status)
PY
