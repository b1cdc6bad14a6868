#!/usr/bin/env python3
"""The soak's ledger: the texts it drops and what each capture must leave in the save folder.

The ledger keeps a model of what the program holds (the editor's text, the current capture) and,
for every file the run must end with, the contents it may hold: a text capture is its rewritten
form or, when the service could not rewrite it, its kept form; everything else has one form.
Texts are drawn from characters that the reference service's rewriting leaves unchanged, so the
rewritten form is the text with its line breaks removed.

Usage: ledger.py STATE COMMAND ARGUMENT...
  init SAVE_DIR TEXT_DIR        a new ledger
  identity-sample FILE BYTES    a text of the vocabulary, in UTF-8, to test the service with
  make-text ID BYTES ENCODING [TITLE]
                                writes TEXT_DIR/ID.drop (gbk or utf-8) and prints its title
  text ID [--overwrite]         the text was captured (or replaced a file of its title)
  no ID                         the overwrite question was answered No
  refused-text ID               dropped while the folder was read-only: no file may come
  append ID                     dropped in append mode onto the current capture
  link URL TITLE                a shortcut named TITLE ("-": named after the URL)
  refused-link URL TITLE
  rename NEW_TITLE              the current capture was renamed
  refused-rename                a rename was refused (the folder was read-only)
  editor-save TITLE             the editor's text was saved under TITLE
  made                          prints the number of captures made
  check SECONDS                 waits until the folder holds what the ledger says; exit 1 if not
  summary                       the run's account; exit 1 when a file is lost, garbled or extra
"""

import json
import os
import random
import re
import sys
import time

VOCABULARY = "网页上的文字被拖到小方块上改写后保存成文件今天我们来看新闻天气很好大家一起学习工作生活"
ASCII = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
REMOVED_FROM_TITLES = set('\\/:*?"<>|')
TITLE_UNITS = 80


class Ledger:
    def __init__(self, path):
        self.path = path
        with open(path, encoding="utf-8") as f:
            self.state = json.load(f)

    @staticmethod
    def create(path, save_dir, text_dir):
        state = {"save": save_dir, "texts": text_dir, "files": {}, "refused": [],
                 "editor": None, "current": None, "counts": {}}
        with open(path, "w", encoding="utf-8") as f:
            json.dump(state, f)

    def save(self):
        with open(self.path + ".part", "w", encoding="utf-8") as f:
            json.dump(self.state, f)
        os.replace(self.path + ".part", self.path)

    def count(self, what):
        counts = self.state["counts"]
        counts[what] = counts.get(what, 0) + 1

    def unique(self, stem):
        """A name for a form of its own in TEXT_DIR."""
        self.state["made"] = self.state.get("made", 0) + 1
        return f"{stem}-{self.state['made']}"

    def text_path(self, name):
        return os.path.join(self.state["texts"], name)

    def keep(self, name, data):
        with open(self.text_path(name), "wb") as f:
            f.write(data)
        return name

    def read(self, name):
        with open(self.text_path(name), "rb") as f:
            return f.read()

    def expect(self, file_name, forms):
        """forms: kind -> name of the file in TEXT_DIR with the bytes of that form."""
        self.state["files"][file_name] = forms
        if file_name in self.state["refused"]:
            self.state["refused"].remove(file_name)

    def dropped(self, text_id):
        """The dropped text as the program holds it: GBK, trimmed."""
        return trim(self.read(f"{text_id}.gbk"))

    def set_editor(self, text, name):
        self.state["editor"] = self.keep(name, text)


def trim(data):
    start, end = 0, len(data)
    while start < end and data[start] <= 32:
        start += 1
    while end > start and data[end - 1] <= 32:
        end -= 1
    return data[start:end]


def every_line_ended(data):
    """Each line ended by CR LF: a lone CR or LF becomes CR LF, an open last line gains one."""
    ended = re.sub(rb"\r\n|\r|\n", b"\r\n", data)
    return ended + b"\r\n" if data and data[-1] not in (10, 13) else ended


def sanitized(title):
    kept = "".join(c for c in title if c not in REMOVED_FROM_TITLES)
    units = kept.encode("utf-16-le")
    return units[:TITLE_UNITS * 2].decode("utf-16-le", errors="ignore")


def sample_text(seed, size, title):
    """Lines of the vocabulary with some ASCII, about `size` GBK bytes with the title line."""
    rng = random.Random(seed)
    lines = [title]
    total = len(title.encode("gbk")) + 2
    while total < size:
        line = "".join(rng.choice(VOCABULARY) if rng.random() < 0.8 else rng.choice(ASCII)
                       for _ in range(rng.randint(10, 60)))
        lines.append(line)
        total += len(line.encode("gbk")) + 2
    text = "\r\n".join(lines)
    # Blanks and breaks around the text, which the program trims.
    return text + ("\r\n  \r\n" if seed % 3 == 0 else "")


def make_text(ledger, text_id, size, encoding, title=None):
    title = title or f"soak{text_id}测试"
    text = sample_text(int(text_id), int(size), title)
    with open(ledger.text_path(f"{text_id}.drop"), "wb") as f:
        f.write(text.encode("gbk" if encoding == "gbk" else "utf-8"))
    ledger.keep(f"{text_id}.gbk", text.encode("gbk"))
    ledger.keep(f"{text_id}.title", title.encode("utf-8"))
    print(title)


def title_of(ledger, text_id):
    return ledger.read(f"{text_id}.title").decode("utf-8")


def captured_text(ledger, text_id, overwrite):
    text = ledger.dropped(text_id)
    name = title_of(ledger, text_id) + ".txt"
    joined = text.replace(b"\r", b"").replace(b"\n", b"")
    ledger.expect(name, {"kept": ledger.keep(f"{text_id}.kept", every_line_ended(text)),
                         "rewritten": ledger.keep(f"{text_id}.rewritten", every_line_ended(joined))})
    ledger.set_editor(text, f"{text_id}.editor")
    ledger.state["current"] = name
    ledger.count("overwrite_yes" if overwrite else "text")


def answered_no(ledger, text_id):
    ledger.set_editor(ledger.dropped(text_id), f"{text_id}.editor")
    ledger.state["current"] = title_of(ledger, text_id) + ".txt"
    ledger.count("overwrite_no")


def refused_text(ledger, text_id):
    name = title_of(ledger, text_id) + ".txt"
    ledger.state["refused"].append(name)
    ledger.set_editor(ledger.dropped(text_id), f"{text_id}.editor")
    ledger.state["current"] = name
    ledger.count("refused")


def appended(ledger, text_id):
    current = ledger.state["current"]
    if not current or current.endswith(".url"):
        raise SystemExit("ledger: an append needs a text capture as the current one")
    text = trim(ledger.read(ledger.state["editor"]) + ledger.read(f"{text_id}.gbk"))
    ledger.set_editor(text, f"{text_id}.editor")
    ledger.expect(current, {"appended": ledger.keep(f"{text_id}.appended", every_line_ended(text))})
    ledger.count("append")


def link_name(url, title):
    return (title if title != "-" else sanitized(url)) + ".url"


def link(ledger, url, title):
    name = link_name(url, title)
    content = f"[InternetShortcut]\r\nURL={url}\r\n".encode("gbk")
    ledger.expect(name, {"shortcut": ledger.keep(ledger.unique("link"), content)})
    ledger.state["current"] = name
    ledger.count("link")


def refused_link(ledger, url, title):
    ledger.state["refused"].append(link_name(url, title))
    ledger.count("refused")


def rename(ledger, new_title):
    current = ledger.state["current"]
    extension = os.path.splitext(current)[1]
    files = ledger.state["files"]
    files[new_title + extension] = files.pop(current)
    ledger.state["current"] = new_title + extension
    ledger.count("rename")


def editor_save(ledger, title):
    text = ledger.read(ledger.state["editor"])
    name = title + ".txt"
    ledger.expect(name, {"editor": ledger.keep(ledger.unique("editor"),
                                               every_line_ended(text))})
    ledger.state["current"] = name
    ledger.count("editor_save")


def file_state(ledger, name, forms):
    """(kind of form held, or None) and what went wrong, for one expected file."""
    path = os.path.join(ledger.state["save"], name)
    try:
        with open(path, "rb") as f:
            held = f.read()
    except OSError:
        return None, "lost"
    for kind, form in forms.items():
        if held == ledger.read(form):
            return kind, None
    return None, f"garbled ({len(held)} bytes)"


def problems(ledger):
    found = {}
    wrong = []
    for name, forms in ledger.state["files"].items():
        kind, problem = file_state(ledger, name, forms)
        if problem:
            wrong.append(f"{name}: {problem}")
        else:
            found[kind] = found.get(kind, 0) + 1
    for name in ledger.state["refused"]:
        if os.path.exists(os.path.join(ledger.state["save"], name)):
            wrong.append(f"{name}: written although the folder was read-only")
    return found, wrong


def check(ledger, seconds):
    deadline = time.monotonic() + float(seconds)
    while True:
        _, wrong = problems(ledger)
        if not wrong:
            return 0
        if time.monotonic() > deadline:
            for line in wrong[:20]:
                print(f"  {line}", file=sys.stderr)
            return 1
        time.sleep(0.5)


def captures_made(ledger):
    counts = ledger.state["counts"]
    return sum(counts.get(k, 0) for k in
               ("text", "overwrite_yes", "overwrite_no", "append", "link", "refused"))


def summary(ledger):
    counts = ledger.state["counts"]
    found, wrong = problems(ledger)
    on_disk = set(os.listdir(ledger.state["save"]))
    extra = sorted(on_disk - set(ledger.state["files"]))
    made = captures_made(ledger)
    print(f"captures made: 0 -> {made} (texts {counts.get('text', 0)}, links "
          f"{counts.get('link', 0)}, overwrites answered Yes {counts.get('overwrite_yes', 0)} "
          f"and No {counts.get('overwrite_no', 0)}, appends {counts.get('append', 0)}, refused "
          f"while the folder was read-only {counts.get('refused', 0)})")
    print(f"user steps: renames {counts.get('rename', 0)} (refused while read-only "
          f"{counts.get('refused_rename', 0)}), editor saves {counts.get('editor_save', 0)}")
    print(f"files found: 0 -> {len(on_disk)} of {len(ledger.state['files'])} expected (rewritten "
          f"{found.get('rewritten', 0)}, kept unrewritten {found.get('kept', 0)}, appended "
          f"{found.get('appended', 0)}, shortcuts {found.get('shortcut', 0)}, editor saves "
          f"{found.get('editor', 0)}); lost or garbled {len(wrong)}, unexpected {len(extra)}")
    for line in wrong[:20]:
        print(f"  {line}")
    for name in extra[:20]:
        print(f"  unexpected: {name}")
    return 1 if wrong or extra else 0


def main():
    state, command, *args = sys.argv[1:]
    if command == "init":
        Ledger.create(state, *args)
        return 0
    if command == "identity-sample":
        with open(args[0], "wb") as f:
            text = sample_text(0, int(args[1]), "soak")
            f.write(text.strip().replace("\r\n", "").encode("utf-8"))
        return 0
    ledger = Ledger(state)
    if command == "made":
        print(captures_made(ledger))
        return 0
    if command == "check":
        return check(ledger, *args)
    if command == "summary":
        return summary(ledger)
    if command == "refused-rename":
        ledger.count("refused_rename")
    else:
        actions = {"make-text": make_text, "no": answered_no, "refused-text": refused_text,
                   "append": appended, "link": link, "refused-link": refused_link,
                   "rename": rename, "editor-save": editor_save}
        if command == "text":
            captured_text(ledger, args[0], "--overwrite" in args[1:])
        else:
            actions[command](ledger, *args)
    ledger.save()
    return 0


if __name__ == "__main__":
    sys.exit(main())
