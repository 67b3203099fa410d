#!/usr/bin/env python3
"""Every relative link of the project's Markdown files leads to a file that exists, and to a
heading of it that exists, with anchors as GitHub makes them from the headings.

    check_links.py SOURCE_DIR

The files: README.md, CHANGELOG.md, every folder's README.md one level down, docs/*.md. The
guides of docs/ are installed together apart from the source tree, so they link only to each
other (and their images); the package README is installed in several places, so it links to
no file at all. Prints each broken link and exits 1; 0 when there is none.
"""
import re
import sys
import unicodedata
from pathlib import Path

FENCE = re.compile(r"^ {0,3}(```|~~~)")
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
# [text](target) and ![alt](target); the text may hold one level of brackets, and inline code
# is taken out of a line before links are looked for.
LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
CODE_SPAN = re.compile(r"(`+)(?:.+?)\1")


def prose_lines(text):
    """The lines outside fenced code blocks, with their line numbers."""
    fenced = None
    for number, line in enumerate(text.split("\n"), 1):
        fence = FENCE.match(line)
        if fence:
            if fenced is None:
                fenced = fence.group(1)
            elif fence.group(1) == fenced:
                fenced = None
            continue
        if fenced is None:
            yield number, line


def github_anchor(heading):
    """The id GitHub gives a heading: its text as rendered, lower case, with every character
    that is not a letter, digit, space, hyphen or underscore dropped and spaces made hyphens."""
    text = re.sub(r"`([^`]*)`", r"\1", heading)
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"<[^>]+>", "", text)
    kept = []
    for char in text.lower():
        category = unicodedata.category(char)
        if char in " -_" or category[0] in "LN" or category == "Mn":
            kept.append(char)
    return "".join(kept).replace(" ", "-")


def anchors(path, cache={}):
    if path not in cache:
        seen = {}
        names = set()
        for _, line in prose_lines(path.read_text(encoding="utf-8")):
            match = HEADING.match(line)
            if not match:
                continue
            base = github_anchor(match.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            names.add(base if count == 0 else f"{base}-{count}")
        cache[path] = names
    return cache[path]


def check(source, path):
    """The broken links of one file, as messages."""
    docs = (source / "docs").resolve()
    relative = path.relative_to(source).as_posix()
    problems = []
    for number, line in prose_lines(path.read_text(encoding="utf-8")):
        for match in LINK.finditer(CODE_SPAN.sub("", line)):
            target = match.group(1)
            if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
                continue  # https:, mailto: and the like
            where = f"{relative}:{number}: {target}"
            name, _, fragment = target.partition("#")
            linked = (path.parent / name).resolve() if name else path.resolve()
            if relative == "dist/README.md" and name:
                problems.append(f"{where}: the package README is installed in several places and links to no file")
                continue
            if path.parent.resolve() == docs and linked.parent != docs:
                problems.append(f"{where}: a guide of docs/ links only within docs/, which is installed apart from the tree")
                continue
            if not linked.exists():
                problems.append(f"{where}: no such file")
            elif fragment:
                if linked.suffix != ".md":
                    problems.append(f"{where}: an anchor into a file that is not Markdown")
                elif fragment not in anchors(linked):
                    problems.append(f"{where}: {linked.name} has no heading with the anchor #{fragment}")
    return problems


def main():
    source = Path(sys.argv[1]).resolve()
    files = [source / "README.md", source / "CHANGELOG.md"]
    files += sorted(source.glob("*/README.md")) + sorted(source.glob("docs/*.md"))
    problems = []
    links = 0
    for path in files:
        problems += check(source, path)
        links += sum(len(LINK.findall(CODE_SPAN.sub("", line))) for _, line in prose_lines(path.read_text(encoding="utf-8")))
    for problem in problems:
        print(problem)
    print(f"{len(files)} files, {links} links, {len(problems)} broken")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
