# SPDX-License-Identifier: Apache-2.0
# DICOM files of the layouts scanners and other programs write, written by an
# independent writer (pydicom), each with the modality values it should give
# computed here from the stored values written: snrmap's image1 map of each
# must equal them exactly.
#
#   python3 pydicom_layouts.py SNRMAP     (prints a line per layout; exit 1
#                                          when any differs or is refused)
import os, subprocess, sys, tempfile, shutil
import numpy as np
import nibabel as nib
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import (ExplicitVRLittleEndian, ImplicitVRLittleEndian, ExplicitVRBigEndian,
                         DeflatedExplicitVRLittleEndian, generate_uid)

SNRMAP = sys.argv[1]
work = tempfile.mkdtemp()
rng = np.random.default_rng(5)


def dataset(rows, cols, syntax, frames=1):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.4'
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = syntax
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian = syntax != ExplicitVRBigEndian
    ds.is_implicit_VR = syntax == ImplicitVRLittleEndian
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.SeriesInstanceUID = '1.2.3.4'
    ds.Modality = 'MR'
    ds.Rows, ds.Columns = rows, cols
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = 'MONOCHROME2'
    if frames > 1:
        ds.NumberOfFrames = frames
    return ds


def save(ds, name, units, dtype):
    arr = np.asarray(units, dtype=dtype)
    if not ds.is_little_endian:
        arr = arr.byteswap()
    raw = arr.tobytes()
    if len(raw) % 2:
        raw += b'\0'
    ds.PixelData = raw
    path = os.path.join(work, name)
    ds.save_as(path, write_like_original=False)
    return path


def layout(name, rows, cols, syntax, bits_alloc, bits_stored, high_bit, signed, units, expected, **extra):
    dtype = {8: np.uint8, 16: np.uint16, 32: np.uint32}[bits_alloc]
    frames = expected.shape[0]
    ds = dataset(rows, cols, syntax, frames)
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = bits_alloc, bits_stored, high_bit, signed
    for key, value in extra.items():
        setattr(ds, key, value)
    return name, save(ds, name + '.dcm', units, dtype), expected


cases = []
# 12 of 16 bits, unsigned, garbage (an overlay) in the 4 bits above.
stored = rng.integers(0, 4096, (1, 37, 100))
units = stored | (rng.integers(0, 16, stored.shape) << 12)
cases.append(layout('u12_garbage_above', 37, 100, ExplicitVRLittleEndian, 16, 12, 11, 0, units, stored.astype(float)))
# 12 of 16 bits, signed: bit 11 is the sign.
stored = rng.integers(-2048, 2048, (1, 31, 17))
units = (stored & 0xFFF) | (rng.integers(0, 16, stored.shape) << 12)
cases.append(layout('s12_signed', 31, 17, ExplicitVRLittleEndian, 16, 12, 11, 1, units, stored.astype(float)))
# 12 bits stored high: high bit 15 (the low 4 bits are not the value).
stored = rng.integers(0, 4096, (1, 20, 30))
units = (stored << 4) | rng.integers(0, 16, stored.shape)
cases.append(layout('u12_high', 20, 30, ExplicitVRLittleEndian, 16, 12, 15, 0, units, stored.astype(float)))
# 8-bit samples, an odd count (a padding byte), rescaled.
stored = rng.integers(0, 256, (1, 7, 9))
cases.append(layout('u8_odd_rescaled', 7, 9, ExplicitVRLittleEndian, 8, 8, 7, 0, stored,
                    stored * 0.5 + 3.0, RescaleSlope='0.5', RescaleIntercept='3'))
# 32-bit signed, implicit VR, rescaled.
stored = rng.integers(-2**31, 2**31, (1, 16, 16), dtype=np.int64)
cases.append(layout('s32_implicit', 16, 16, ImplicitVRLittleEndian, 32, 32, 31, 1, stored & 0xFFFFFFFF,
                    stored * 1e-6 + (-1.5), RescaleSlope='1e-6', RescaleIntercept='-1.5'))
# Big endian, signed 16 bits, slope written with padding and a plus sign.
stored = rng.integers(-32768, 32768, (1, 64, 48))
cases.append(layout('s16_bigendian', 64, 48, ExplicitVRBigEndian, 16, 16, 15, 1, stored & 0xFFFF,
                    stored * 2.47 + (-5053.0), RescaleSlope='+2.47 ', RescaleIntercept='-5053'))
# Unsigned 16 bits whose values do not fit a signed 16-bit integer.
stored = rng.integers(30000, 65536, (1, 10, 12))
cases.append(layout('u16_high_values', 10, 12, ExplicitVRLittleEndian, 16, 16, 15, 0, stored, stored.astype(float)))
# Deflated data set, three frames.
stored = rng.integers(-1000, 1000, (3, 12, 14))
cases.append(layout('deflated_3frames', 12, 14, DeflatedExplicitVRLittleEndian, 16, 16, 15, 1, stored & 0xFFFF,
                    stored.astype(float)))
# MONOCHROME1: the modality values as stored (the inversion is for display).
stored = rng.integers(0, 4096, (1, 8, 8))
cases.append(layout('mono1', 8, 8, ExplicitVRLittleEndian, 16, 12, 11, 0, stored, stored.astype(float),
                    PhotometricInterpretation='MONOCHROME1'))
# Elements after the pixel data (trailing padding).
stored = rng.integers(-500, 500, (1, 16, 16))
name, path, expected = layout('trailing_padding', 16, 16, ExplicitVRLittleEndian, 16, 16, 15, 1, stored & 0xFFFF,
                              stored.astype(float))
ds = pydicom.dcmread(path)
ds.add_new(0xFFFCFFFC, 'OB', b'\0' * 64)
ds.save_as(path)
cases.append((name, path, expected))

# A folder of one-frame files, written out of order of position: the map's
# slices follow the position along the normal.
folder = os.path.join(work, 'volume')
os.mkdir(folder)
slices = []
for k, z in enumerate([20.0, -10.0, 5.0]):
    stored = rng.integers(-100, 100, (1, 6, 5))
    ds = dataset(6, 5, ExplicitVRLittleEndian)
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 1
    ds.ImagePositionPatient = [0, 0, z]
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.PixelSpacing = [1, 1]
    ds.InstanceNumber = k + 1
    ds.PixelData = (stored & 0xFFFF).astype('<u2').tobytes()
    ds.save_as(os.path.join(folder, 'f%d.dcm' % k), write_like_original=False)
    slices.append((z, stored[0].astype(float)))
cases.append(('volume_out_of_order', folder, np.stack([s for _, s in sorted(slices, key=lambda p: p[0])])))

failures = 0
for name, path, expected in cases:
    out = os.path.join(work, 'out_' + name)
    # The second image of the pair: another image of the same shape (the same
    # one twice is no pair).
    partner = os.path.join(work, 'partner_' + name + '.nii')
    nib.save(nib.Nifti1Image(np.ascontiguousarray(expected.transpose(2, 1, 0)) + 1.0, np.eye(4)), partner)
    run = subprocess.run([SNRMAP, 'diffmap', path, partner, '--out', out], capture_output=True, text=True)
    if run.returncode != 0:
        print('REFUSED %-22s %s' % (name, run.stderr.strip()))
        failures += 1
        continue
    ours = np.asarray(nib.load(os.path.join(out, 'image1.nii')).get_fdata(), dtype=np.float64)
    ours = ours.reshape(ours.shape[0], ours.shape[1], -1)
    ours = np.stack([ours[:, :, k].T for k in range(ours.shape[2])])
    same = ours.shape == expected.shape and np.array_equal(ours, expected)
    failures += not same
    print('%-7s %-22s %s' % ('SAME' if same else 'DIFFER', name, ours.shape if same else
                             (ours.shape, expected.shape, np.max(np.abs(ours - expected)) if ours.shape == expected.shape else '')))
print('failures', failures)
shutil.rmtree(work)
sys.exit(1 if failures else 0)
