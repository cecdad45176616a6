#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Whether two trees of what snrmap wrote and printed are the same, but for
what must differ from run to run:

    bench/same_outputs.py BEFORE_TREE AFTER_TREE     exit 0 when they are, 1 when not

Every file of either tree is compared with the file of the same name in the
other. Text (CSV, JSON, HTML, what was printed) is compared with every local
time in the ISO form masked (the time of the run); DICOM files as
same_dicom.py compares them (UIDs, dates and times of the run aside); SQLite
files (the QA log) by their SQL dump, times masked; PNG files
byte for byte or else by their pixels (same_png_pixels.py); everything else
byte for byte. Prints one line per file that differs or is missing.
"""
import os
import re
import sqlite3
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ISO_TIME = re.compile(rb"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?([+-]\d{2}:\d{2}|Z)?")
TEXT = (".csv", ".json", ".html", ".txt", ".out", ".err", ".rc")


def masked_text(path):
    with open(path, "rb") as f:
        return ISO_TIME.sub(b"TIME", f.read())


def sqlite_lines(path):
    connection = sqlite3.connect("file:" + path + "?mode=ro", uri=True)
    try:
        dump = "\n".join(connection.iterdump()).encode()
        version = connection.execute("PRAGMA user_version").fetchone()[0]
        application = connection.execute("PRAGMA application_id").fetchone()[0]
    finally:
        connection.close()
    return ISO_TIME.sub(b"TIME", dump) + b"\nuser_version %d application_id %d" % (version, application)


def same(one, two):
    name = one.lower()
    if name.endswith(".dcm"):
        return subprocess.call([sys.executable, os.path.join(HERE, "same_dicom.py"), one, two],
                               stdout=subprocess.DEVNULL) == 0
    if name.endswith(".sqlite"):
        return sqlite_lines(one) == sqlite_lines(two)
    with open(one, "rb") as f, open(two, "rb") as g:
        if f.read() == g.read():
            return True
    if name.endswith(".png"):
        return subprocess.call([os.path.join(HERE, "same_png_pixels.py"), one, two]) == 0
    if name.endswith(TEXT):
        return masked_text(one) == masked_text(two)
    return False


def files(tree):
    found = set()
    for folder, _, names in os.walk(tree):
        for n in names:
            found.add(os.path.relpath(os.path.join(folder, n), tree))
    return found


def main():
    before, after = sys.argv[1], sys.argv[2]
    a, b = files(before), files(after)
    differ = 0
    for name in sorted(a | b):
        if name not in b:
            print("only before:", name)
            differ += 1
        elif name not in a:
            print("only after:", name)
            differ += 1
        elif not same(os.path.join(before, name), os.path.join(after, name)):
            print("differs:", name)
            differ += 1
    print("%d files compared, %d differ" % (len(a | b), differ))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
