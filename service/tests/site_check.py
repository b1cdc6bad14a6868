#!/usr/bin/env python3
"""The maker's pages as a visitor sees them, against the real service.

Usage: site_check.py TALVOREN_SERVICE WORK_DIR

Publishes a release with its zip for new users, starts the service on a free loopback port,
then for the home page and the guide:
- the current release is shown, and each download's bytes have the SHA-256 the page shows;
- every link and picture answers 200, and none leaves the site (the pages must load behind any
  firewall: no outside fonts, scripts or trackers), and no page carries a script;
- the HTML passes HTML Tidy's check as HTML5 with no warning;
- headless Chromium takes a screenshot at desktop and at phone width (WORK_DIR/*.png, to be
  looked at).
"""
import hashlib
import html.parser
import io
import os
import re
import shutil
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request
import zipfile

PAGES = {"home": "/", "guide": "/drelmont/index.htm"}
WIDTHS = {"desktop": (1280, 900), "phone": (390, 844)}


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.targets, self.scripts = [], 0

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "script":
            self.scripts += 1
        for name in ("href", "src"):
            if attrs.get(name):
                self.targets.append(attrs[name])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def get(url):
    with urllib.request.urlopen(url, timeout=10) as reply:
        return reply.status, reply.read()


def wait_until_served(url, process):
    for _ in range(100):
        if process.poll() is not None:
            sys.exit("the service ended")
        try:
            get(url)
            return
        except (urllib.error.URLError, ConnectionError):
            time.sleep(0.1)
    sys.exit(f"nothing answers at {url}")


def check_links(base, path, body, faults):
    links = Links()
    links.feed(body)
    if links.scripts:
        faults.append(f"{path}: carries {links.scripts} script(s)")
    page_url = base + path
    for target in links.targets:
        url = urllib.parse.urljoin(page_url, target)
        if urllib.parse.urlsplit(url).netloc != urllib.parse.urlsplit(base).netloc:
            faults.append(f"{path}: {target} leaves the site")
            continue
        try:
            status, _ = get(urllib.parse.urldefrag(url)[0])
        except urllib.error.HTTPError as error:
            status = error.code
        if status != 200:
            faults.append(f"{path}: {target} answers {status}")
    return len(links.targets)


def check_html(path, body, work, faults):
    # Tidy knows no GBK: it checks the same page as UTF-8.
    text = body.replace('<meta charset="GBK">', '<meta charset="utf-8">')
    source = os.path.join(work, path.strip("/").replace("/", "_") or "home") + ".html"
    with open(source, "w", encoding="utf-8") as f:
        f.write(text)
    tidy = subprocess.run(["tidy", "-q", "-e", "-utf8", source], capture_output=True, text=True)
    if tidy.returncode != 0:
        faults.append(f"{path}: tidy says\n{tidy.stderr}")


def screenshot(url, name, size, work, faults):
    shot = os.path.join(work, f"{name}.png")
    chromium = subprocess.run(
        ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
         f"--window-size={size[0]},{size[1]}", f"--screenshot={shot}", url],
        capture_output=True, text=True, timeout=120)
    if chromium.returncode != 0 or not os.path.getsize(shot):
        faults.append(f"{name}: no screenshot ({chromium.stderr[-400:]})")


def publish(service, work, base):
    """A stated release 0.02 for x64 with its zip for new users, published with a list key."""
    keys, update = os.path.join(work, "keys"), os.path.join(work, "update")
    downloads = os.path.join(update, "downloads")
    os.makedirs(downloads)
    run = lambda *args: subprocess.run([service, *args], check=True, capture_output=True)
    for role in ("release", "list"):
        run("keygen", "--role", role, "--out", keys)
    release_key = os.path.join(keys, "release.key")
    note = os.path.join(work, "readme.txt")
    with open(note, "w") as f:
        f.write("new")
    run("package", "--key", release_key, "--version", "0.02", "--machine", "x64",
        "--out", os.path.join(update, "talvoren-0.02-x64.zip"), note)
    zipped = io.BytesIO()
    with zipfile.ZipFile(zipped, "w") as archive:
        archive.writestr("Talvoren.exe", os.urandom(4096))
    download = os.path.join(downloads, "Talvoren-0.02-win64.zip")
    with open(download, "wb") as f:
        f.write(zipped.getvalue())
    run("sign", "--key", release_key, "--version", "0.02", "--machine", "x64", download)
    run("publish", "--key", os.path.join(keys, "list.key"), "--update-dir", update,
        "--packages-url", base + "/drelmont/packages/",
        "--release-pub", os.path.join(keys, "release.pub"))
    return update


def check_downloads(base, path, body, faults):
    """The release is shown, and each download's bytes hash as the page says."""
    if "当前版本 <b>0.02</b>" not in body:
        faults.append(f"{path}: the current release is not shown")
    rows = re.findall(r'<a href="([^"]+\.zip)">[^<]*</a></td><td>[^<]*</td>'
                      r'<td class="hash">([0-9a-f]{64})</td>', body)
    if not rows:
        faults.append(f"{path}: no download")
    for url, shown in rows:
        _, data = get(urllib.parse.urljoin(base + path, url))
        if hashlib.sha256(data).hexdigest() != shown:
            faults.append(f"{path}: {url} does not hash as shown")


def main(service, work):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    port = free_port()
    base = f"http://127.0.0.1:{port}"
    update = publish(service, work, base)
    with open(os.path.join(work, "service.log"), "w") as log:
        process = subprocess.Popen([service, "--bind", "127.0.0.1", "--port", str(port),
                                    "--update-dir", update], stdout=log, stderr=log)
    faults = []
    try:
        wait_until_served(base + "/", process)
        for name, path in PAGES.items():
            status, raw = get(base + path)
            body = raw.decode("gbk")
            count = check_links(base, path, body, faults)
            check_downloads(base, path, body, faults)
            check_html(path, body, work, faults)
            for width, size in WIDTHS.items():
                screenshot(base + path, f"{name}-{width}", size, work, faults)
            print(f"{path}: {status}, {len(raw)} bytes, {count} links and pictures")
    finally:
        process.terminate()
        process.wait(timeout=10)
    for fault in faults:
        print("FAIL:", fault)
    print(f"screenshots in {work}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
