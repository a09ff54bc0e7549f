"""Makes the help a Windows user reads from the user pages' Markdown: one
HTML page per page in OUT (the entry page, index.md, as index.html), with
the pictures beside them, and the package's README.txt from the entry page
with its links led into OUT's folder.

    python3 help_pages.py OUT README PAGE.md... PICTURE...

Links between the pages (page.md, page.md#part) become links to their HTML
forms. Headings get the anchors the pages' links use: lower case, spaces as
hyphens, other punctuation left out. Needs Debian's python3-markdown.
"""
import html
import os
import re
import shutil
import sys

import markdown

PAGE_LINK = re.compile(r'href="([A-Za-z0-9_-]+)\.md(#[^"]*)?"')
README_LINK = re.compile(r'\]\(([A-Za-z0-9_.-]+?)(\.md)?(#[^)]*)?\)')

STYLE = """body { font-family: "Segoe UI", Tahoma, sans-serif; max-width: 52em; margin: 1em auto;
       padding: 0 1em; line-height: 1.45; color: #222; }
code, pre { font-family: Consolas, "Courier New", monospace; }
pre { background: #f4f4f4; padding: .5em .8em; overflow-x: auto; }
table { border-collapse: collapse; }
th, td { border: 1px solid #ccc; padding: .2em .5em; text-align: left; vertical-align: top; }
img { max-width: 100%; }
nav { font-size: 90%; border-bottom: 1px solid #ccc; padding-bottom: .3em; }"""


def slug(value, separator):
    value = re.sub(r"[^\w\- ]", "", value.strip().lower())
    return value.replace(" ", separator)


def title_of(text):
    for line in text.splitlines():
        if line.startswith("# "):
            return line[2:].strip()
    return "Veltrapaddresswarden"


def render(text, name):
    body = markdown.markdown(
        text,
        extensions=["tables", "fenced_code", "toc"],
        extension_configs={"toc": {"slugify": slug}},
    )
    body = PAGE_LINK.sub(lambda m: 'href="%s.html%s"' % (m.group(1), m.group(2) or ""), body)
    nav = "" if name == "index" else '<nav><a href="index.html">Veltrapaddresswarden help: contents</a></nav>\n'
    return (
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>%s</title>\n<style>\n%s\n</style>\n</head>\n<body>\n%s%s\n</body>\n</html>\n"
        % (html.escape(title_of(text)), STYLE, nav, body)
    )


def readme(text, folder):
    def lead(m):
        target, page, anchor = m.group(1), m.group(2), m.group(3) or ""
        if "://" in target:
            return m.group(0)
        return "](%s\\%s%s)" % (folder, target + (".html" if page else ""), anchor)

    return README_LINK.sub(lead, text)


def main(args):
    out, readme_path, sources = args[0], args[1], args[2:]
    os.makedirs(out, exist_ok=True)
    for source in sources:
        name, extension = os.path.splitext(os.path.basename(source))
        if extension != ".md":
            shutil.copyfile(source, os.path.join(out, name + extension))
            continue
        with open(source, encoding="utf-8") as f:
            text = f.read()
        with open(os.path.join(out, name + ".html"), "w", encoding="utf-8", newline="\n") as f:
            f.write(render(text, name))
        if name == "index":
            with open(readme_path, "w", encoding="utf-8", newline="\n") as f:
                f.write(readme(text, os.path.basename(out)))


if __name__ == "__main__":
    main(sys.argv[1:])
