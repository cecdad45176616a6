#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""A copy of a DICOM file as another instance: the same data set with a SOP
Instance UID of its own (and in the file meta information, where there is
one), written by pydicom as the file stood. Exit status 1 where pydicom
cannot read or write it.

    bench/another_instance.py FROM TO"""
import sys

import pydicom

source, target = sys.argv[1], sys.argv[2]
ds = pydicom.dcmread(source, force=True)
uid = "1.2.826.0.1.3680043.10.99.36." + str(abs(hash(source)) % 10**12)
ds.SOPInstanceUID = uid
if getattr(ds, "file_meta", None) is not None and "MediaStorageSOPInstanceUID" in ds.file_meta:
    ds.file_meta.MediaStorageSOPInstanceUID = uid
ds.save_as(target, write_like_original=True)
