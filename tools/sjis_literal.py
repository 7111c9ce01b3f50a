#!/usr/bin/env python3
"""Prints a header text as a C++ HeaderText initialiser: the code page 932
bytes as an escaped literal, and the UTF-8 text beside it.

    tools/sjis_literal.py '時間(s)\t変位(mm)\n'
"""
import sys

text = sys.argv[1].encode().decode("unicode_escape").encode("latin-1").decode("utf-8")
out, prev_hex = [], False
for b in text.encode("cp932"):
    ch = chr(b)
    if b >= 0x80:
        out.append("\\x%02x" % b)
        prev_hex = True
        continue
    esc = {"\t": "\\t", "\n": "\\n", "\"": "\\\"", "\\": "\\\\"}.get(ch, ch)
    if prev_hex and ch in "0123456789abcdefABCDEF":
        out.append('" "')  # a hex escape would swallow this digit
    out.append(esc)
    prev_hex = False
utf8 = text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\"", "\\\"")
print('{"%s",\n "%s"}' % ("".join(out), utf8))
