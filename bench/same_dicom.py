#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Whether two DICOM files written by two runs hold the same: every element
alike (sequences item by item, the pixel data byte for byte) but the UIDs
(new on every run), the dates and times of the run, and the meta
information's group length, which follows the UIDs' lengths.

Usage: bench/same_dicom.py ONE.dcm TWO.dcm (exit status 0 when the same)."""
import sys

import pydicom


def masked(element):
    return (element.VR in ("UI", "DA", "TM", "DT") or "UID" in element.keyword
            or element.keyword == "FileMetaInformationGroupLength")


def differences(one, two, where=""):
    found = []
    tags = sorted(set(one.keys()) | set(two.keys()))
    for tag in tags:
        a, b = one.get(tag), two.get(tag)
        if a is None or b is None:
            found.append("%s%s: only in one" % (where, tag))
            continue
        if masked(a):
            continue
        if a.VR == "SQ":
            if len(a.value) != len(b.value):
                found.append("%s%s: %d items against %d" % (where, a.keyword, len(a.value), len(b.value)))
                continue
            for k, (x, y) in enumerate(zip(a.value, b.value)):
                found += differences(x, y, "%s%s[%d]." % (where, a.keyword, k))
        elif a.value != b.value:
            found.append("%s%s differs" % (where, a.keyword or tag))
    return found


one, two = pydicom.dcmread(sys.argv[1]), pydicom.dcmread(sys.argv[2])
found = differences(one.file_meta, two.file_meta, "meta ") + differences(one, two)
for line in found:
    print("%s: %s" % (sys.argv[2], line))
sys.exit(1 if found else 0)
