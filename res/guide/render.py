#!/usr/bin/env python3
"""Renders the user guide, the one source of the help page and of the release's guide.

The source is UTF-8 text in a small markup:
  # Title / ## Section     headings
  - item                    a list item (until the next blank line or item)
  indented by four blanks   a preformatted block
  [[文字]]                  a text the program itself shows (caption, menu entry, balloon)
  ![说明](picture.png)      a picture, on a line of its own
  {{name}}                  a value given with --var name=value
Other lines form paragraphs, separated by blank lines.

Commands:
  html SOURCE OUT [--var k=v]...   an HTML page (UTF-8 text that declares GBK: the service
                                   sends its pages in GBK); "{{...}}" left unset stay for the
                                   service to fill
  text SOURCE OUT [--var k=v]...   plain text for the release zip (UTF-8 with a byte-order
                                   mark, CR LF, so that Notepad shows it on any system)
  cxx OUT [--page ID=SOURCE]... [--file ID=PATH]... [--var k=v]...
                                   a C++ include: each page's HTML as a string_view constant
                                   and each file's bytes as an array, for the service to embed
  check SOURCE --windows V EXE...  fails when a [[text]] is not in every executable (GBK), or
                                   when an executable asks for another Windows version than V
"""
import html
import re
import struct
import sys

UI_TEXT = re.compile(r"\[\[(.+?)\]\]")
VARIABLE = re.compile(r"\{\{(\w+)\}\}")
PICTURE = re.compile(r"^!\[(.*)\]\((\S+)\)$")

STYLE = """body { font-family: "Microsoft YaHei", "微软雅黑", SimSun, sans-serif; line-height: 1.7;
  max-width: 46em; margin: 0 auto; padding: 1em; color: #222; }
h1 { font-size: 1.6em; } h2 { border-bottom: 1px solid #ccc; margin-top: 1.6em; font-size: 1.25em; }
.ui { color: #1a4f9c; font-weight: bold; }
pre { background: #f4f4f4; padding: .6em; overflow-x: auto; }
img { max-width: 100%; height: auto; border: 1px solid #ddd; }
figure { display: inline-block; margin: .5em 1em .5em 0; vertical-align: top; }
figcaption { font-size: .9em; color: #555; }
table { border-collapse: collapse; width: 100%; }
td, th { border: 1px solid #ccc; padding: .3em .5em; text-align: left; vertical-align: top; }
td.hash { word-break: break-all; font-family: monospace; font-size: .85em; }
nav a { margin-right: 1em; }"""


def blocks(source):
    """Yields (kind, payload): heading (level, text), item, pre, picture (alt, file), para."""
    kind, lines = None, []
    for line in source.splitlines() + [""]:
        stripped = line.strip()
        heading = re.match(r"^(#{1,2}) (.+)$", stripped)
        picture = PICTURE.match(stripped)
        if line.startswith("    ") and kind in (None, "pre"):
            kind = "pre"
            lines.append(line[4:])
            continue
        if kind and (not stripped or heading or picture or stripped.startswith("- ")
                     or kind == "pre"):
            yield (kind, ("\n" if kind == "pre" else "").join(lines))
            kind, lines = None, []
        if heading:
            yield ("heading", (len(heading.group(1)), heading.group(2)))
        elif picture:
            yield ("picture", (picture.group(1), picture.group(2)))
        elif stripped.startswith("- "):
            kind, lines = "item", [stripped[2:]]
        elif stripped:
            kind = kind or "para"
            lines.append(stripped)


def substitute(text, variables, keep_unset):
    def value(match):
        name = match.group(1)
        if name in variables:
            return variables[name]
        if keep_unset:
            return match.group(0)
        sys.exit(f"no value for {{{{{name}}}}}")
    return VARIABLE.sub(value, text)


def html_inline(text):
    escaped = html.escape(text, quote=False)
    return UI_TEXT.sub(lambda m: f'<span class="ui">{m.group(1)}</span>', escaped)


def render_html(source, variables):
    body, title, in_list = [], "Talvoren", False
    for kind, payload in blocks(source):
        is_item = kind == "item"
        if in_list and not is_item:
            body.append("</ul>")
            in_list = False
        if kind == "heading":
            level, text = payload
            if level == 1:
                title = text
            body.append(f"<h{level}>{html_inline(text)}</h{level}>")
        elif kind == "picture":
            alt, file = payload
            body.append(f'<figure><img src="{html.escape(file)}" alt="{html.escape(alt)}">'
                        f"<figcaption>{html.escape(alt)}</figcaption></figure>")
        elif kind == "pre":
            body.append(f"<pre>{html.escape(payload, quote=False)}</pre>")
        elif is_item:
            if not in_list:
                body.append("<ul>")
                in_list = True
            body.append(f"<li>{html_inline(payload)}</li>")
        elif payload.strip() in ("{{downloads}}", "{{navigation}}"):
            body.append(payload.strip())
        else:
            body.append(f"<p>{html_inline(payload)}</p>")
    if in_list:
        body.append("</ul>")
    page = ("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"GBK\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            f"<title>{html.escape(title)}</title>\n<style>\n{STYLE}\n</style>\n</head>\n<body>\n"
            + "\n".join(body) + "\n</body>\n</html>\n")
    return substitute(page, variables, keep_unset=True)


def render_text(source, variables):
    lines, section, previous = [], 0, None
    numbers = "一 二 三 四 五 六 七 八 九 十 十一 十二 十三 十四 十五".split()
    for kind, payload in blocks(source):
        if previous == "item" and kind != "item":
            lines.append("")
        if kind == "heading":
            level, text = payload
            if level == 1:
                lines += [text, "=" * 32, ""]
            else:
                lines += [f"{numbers[section]}、{text}", ""]
                section += 1
        elif kind == "pre":
            lines += ["  " + line for line in payload.split("\n")] + [""]
        elif kind == "item":
            lines.append("- " + payload)
        elif kind == "para" and substitute(payload, variables, keep_unset=True).strip():
            lines += [payload, ""]
        previous = kind
    text = UI_TEXT.sub(lambda m: f"“{m.group(1)}”", "\n".join(lines))
    text = substitute(text, variables, keep_unset=False)
    return "\ufeff" + text.strip("\n").replace("\n", "\r\n") + "\r\n"


def subsystem_version(image):
    """The Windows version an executable asks for (its PE subsystem version), as "6.1"."""
    header = struct.unpack_from("<I", image, 0x3C)[0]
    if image[header:header + 4] != b"PE\0\0":
        raise ValueError("no PE header")
    optional = header + 24
    major, minor = struct.unpack_from("<HH", image, optional + 48)
    return f"{major}.{minor}"


def check(source, windows, executables):
    texts = sorted(set(UI_TEXT.findall(source)))
    faults = []
    for exe in executables:
        with open(exe, "rb") as f:
            image = f.read()
        faults += [f"{exe}: “{t}” is not a text of the program" for t in texts
                   if t.encode("gbk") not in image]
        if subsystem_version(image) != windows:
            faults.append(f"{exe}: asks for Windows {subsystem_version(image)}, the guide says {windows}")
    for line in faults:
        print(line)
    print(f"{len(texts)} texts of the guide checked against {len(executables)} program(s)")
    return 1 if faults else 0


def options(args, name):
    """The values of every `name VALUE` pair in args."""
    return [args[i + 1] for i, arg in enumerate(args) if arg == name and i + 1 < len(args)]


def parse_variables(args):
    return dict(value.partition("=")[::2] for value in options(args, "--var"))


def render_cxx(args):
    variables = parse_variables(args)
    out = ["// Generated by res/guide/render.py from the guide's sources; do not edit.", ""]
    for page in options(args, "--page"):
        ident, _, path = page.partition("=")
        with open(path, encoding="utf-8") as f:
            rendered = render_html(f.read(), variables)
        if ")page\"" in rendered:
            sys.exit(f"{path} holds the raw string's end")
        out.append(f'inline constexpr std::string_view {ident} = R"page({rendered})page";')
    for file in options(args, "--file"):
        ident, _, path = file.partition("=")
        with open(path, "rb") as f:
            data = f.read()
        rows = [", ".join(str(b) for b in data[i:i + 24]) for i in range(0, len(data), 24)]
        out.append(f"inline constexpr unsigned char {ident}[] = {{\n" + ",\n".join(rows) + "};")
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) < 2 or argv[0] not in ("html", "text", "check", "cxx"):
        sys.exit(__doc__)
    if argv[0] == "cxx":
        rendered = render_cxx(argv[2:])
    else:
        with open(argv[1], encoding="utf-8") as f:
            source = f.read()
        if argv[0] == "check":
            return check(source, argv[3], argv[4:])
        render = render_html if argv[0] == "html" else render_text
        rendered = render(source, parse_variables(argv[3:]))
    with open(argv[2] if argv[0] != "cxx" else argv[1], "w", encoding="utf-8", newline="") as f:
        f.write(rendered)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
