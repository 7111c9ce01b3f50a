#!/usr/bin/env python3
"""md2man.py PAGE.md NAME SECTION VERSION OUT: a Markdown page of docs/ as a
roff manual page. Knows what those pages use: headings, paragraphs, bulleted
lists, fenced code, pipe tables, `code`, **bold**, [links](target)."""
import re
import sys


def inline(text):
    text = text.replace("\\", "\\e")
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"`([^`]*)`", r"\\fB\1\\fR", text)
    text = re.sub(r"\*\*([^*]*)\*\*", r"\\fB\1\\fR", text)
    return text


def line(text):
    # A roff line may not begin with a dot or an apostrophe.
    return "\\&" + text if text[:1] in (".", "'") else text


def convert(lines, name, section, version):
    out = ['.TH %s %s "" "quenzary %s" "quenzary"' % (name.upper(), section, version),
           ".SH NAME", "%s \\- sheets, files and refusals of the quenzary libraries" % name]
    fenced = False
    titled = False
    for raw in lines:
        if raw.startswith("```"):
            out.append(".nf" if not fenced else ".fi")
            if not fenced:
                out.append(".RS 4")
            else:
                out.insert(len(out) - 1, ".RE")
            fenced = not fenced
            continue
        if fenced:
            out.append(line(raw.replace("\\", "\\e")))
            continue
        if raw.startswith("# ") and not titled:
            titled = True
            continue  # the title: NAME says it
        if raw.startswith("#"):
            out.append(".SH " + inline(raw.lstrip("#").strip()).upper())
        elif not raw.strip():
            out.append(".PP")
        elif raw.startswith("|"):
            cells = [c.strip() for c in raw.strip().strip("|").split("|")]
            if all(re.fullmatch(r":?-+:?", c) for c in cells):
                continue
            out.append(".IP \\(bu 2")
            out.append(line(" \\(em ".join(inline(c) for c in cells)))
        elif raw.startswith("- "):
            out.append(".IP \\(bu 2")
            out.append(line(inline(raw[2:])))
        else:
            out.append(line(inline(raw.strip())))
    return "\n".join(out) + "\n"


def main():
    page, name, section, version, target = sys.argv[1:6]
    with open(page, encoding="utf-8") as f:
        text = convert(f.read().split("\n"), name, section, version)
    with open(target, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
