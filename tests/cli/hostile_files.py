# SPDX-License-Identifier: Apache-2.0
# Small files built to make a reader allocate, decode or recurse far beyond
# what they hold, written by independent writers (pydicom, nibabel, zlib):
# snrmap must refuse each by name within a small memory budget.
#
#   python3 hostile_files.py OUTDIR [--large]
#
# --large writes the bombs at the sizes the figures in the report were taken
# with (seconds to write); the tests use the default sizes.
import gzip, os, shutil, struct, sys, zlib
import numpy as np
import nibabel as nib
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.filebase import DicomBytesIO
from pydicom.filewriter import write_dataset, write_file_meta_info
from pydicom.uid import ExplicitVRLittleEndian, DeflatedExplicitVRLittleEndian, generate_uid

out = sys.argv[1]
large = '--large' in sys.argv
rng = np.random.default_rng(11)
os.makedirs(out, exist_ok=True)


def dataset(rows, cols, frames, syntax=ExplicitVRLittleEndian):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.4'
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = syntax
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.SeriesInstanceUID = '1.2.3.4'
    ds.Modality = 'MR'
    ds.Rows, ds.Columns = rows, cols
    ds.NumberOfFrames = frames
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 1
    return ds


def save(ds, name):
    path = os.path.join(out, name)
    ds.save_as(path, write_like_original=False)
    return path


def frames(count=3, rows=8, cols=8):
    return (100 + rng.integers(0, 20, (count, rows, cols))).astype('<i2').tobytes()


def with_pixels():
    ds = dataset(8, 8, 3)
    ds.PixelData = frames()
    return ds


# Sequences nested DEPTH deep, of undefined length, before the pixel data of
# an image that could be measured: the DICOM library reads them by recursion.
def nested(name, depth):
    path = save(with_pixels(), name)
    data = open(path, 'rb').read()
    at = data.index(b'\xe0\x7f\x10\x00OW')
    opening = b'\x30\xa7\x40\x00SQ\x00\x00\xff\xff\xff\xff' + b'\xfe\xff\x00\xe0\xff\xff\xff\xff'  # ContentSequence, item
    closing = b'\xfe\xff\x0d\xe0\x00\x00\x00\x00' + b'\xfe\xff\xdd\xe0\x00\x00\x00\x00'
    open(path, 'wb').write(data[:at] + opening * depth + closing * depth + data[at:])


nested('nested.dcm', 8000)

# Millions of one-pixel frames declared, two bytes of pixel data present.
ds = dataset(1, 1, 1 << 24)
ds.PixelData = b'\x01\x00'
save(ds, 'frames.dcm')

# Fewer frames than the cap, still far more than the pixel data hold: plain,
# and compressed (one fragment of RLE data for a thousand frames).
ds = dataset(1, 1, 100000)
ds.PixelData = b'\x01\x00'
save(ds, 'frames-short.dcm')
rle = os.path.join(os.path.dirname(pydicom.__file__), 'data', 'test_files', 'MR_small_RLE.dcm')
if os.path.exists(rle):
    ds = pydicom.dcmread(rle)
    ds.NumberOfFrames = 1000
    save(ds, 'fragments.dcm')

# A rescale slope that takes every stored value beyond the range of a double.
ds = with_pixels()
ds.RescaleSlope = '1e308'
ds.RescaleIntercept = '0'
save(ds, 'slope.dcm')

# JPEG 2000 whose code stream claims 65536 x 65536 samples in one tile where
# the header says 64 x 64: pydicom's own lossless test image, its code
# stream's size changed.
source = os.path.join(os.path.dirname(pydicom.__file__), 'data', 'test_files', 'MR_small_jp2klossless.dcm')
if os.path.exists(source):
    data = bytearray(open(source, 'rb').read())
    siz = data.index(b'\xff\x4f\xff\x51') + 4  # start of code stream, size marker
    # Lsiz, Rsiz, then Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz (big endian)
    struct.pack_into('>IIIIII', data, siz + 4, 65536, 65536, 0, 0, 65536, 65536)
    open(os.path.join(out, 'jpeg2000.dcm'), 'wb').write(bytes(data))


# A deflated data set that inflates to far more than its header needs: a
# private value of zeros before the pixel data of an 8 x 8 image.
def deflated(name, zeros):
    ds = with_pixels()
    pixels = ds.PixelData
    del ds.PixelData
    ds.add_new(0x00090010, 'LO', 'ZEROS')
    meta = DicomBytesIO()
    meta.is_little_endian, meta.is_implicit_VR = True, False
    ds.file_meta.TransferSyntaxUID = DeflatedExplicitVRLittleEndian
    write_file_meta_info(meta, ds.file_meta)
    head = DicomBytesIO()
    head.is_little_endian, head.is_implicit_VR = True, False
    write_dataset(head, ds)
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = [packer.compress(head.getvalue() + b'\x09\x00\x00\x10OB\x00\x00' + struct.pack('<I', zeros))]
    chunk = bytes(1 << 20)
    for _ in range(zeros >> 20):
        body.append(packer.compress(chunk))
    body.append(packer.compress(b'\xe0\x7f\x10\x00OW\x00\x00' + struct.pack('<I', len(pixels)) + pixels))
    body.append(packer.flush())
    with open(os.path.join(out, name), 'wb') as f:
        f.write(bytes(128) + b'DICM' + meta.getvalue() + b''.join(body))


deflated('deflated.dcm', (3400 if large else 96) << 20)


# A .nii.gz whose header declares a 4D volume of zeros that its compressed
# data really do expand to.
def gz_bomb(name, shape):
    header = nib.Nifti1Header()
    header.set_data_shape(shape)
    header.set_data_dtype(np.int16)
    header['vox_offset'] = 352
    total = int(np.prod(shape)) * 2
    with gzip.open(os.path.join(out, name), 'wb', compresslevel=9) as f:
        f.write(header.binaryblock + bytes(4))
        chunk = bytes(1 << 20)
        for _ in range(total >> 20):
            f.write(chunk)
        f.write(bytes(total & ((1 << 20) - 1)))


gz_bomb('bomb.nii.gz', (512, 512, 32, 16) if large else (256, 256, 48, 16))

# Float NIfTI series with a NaN, and with an infinity, among their values.
for name, bad in (('nan.nii', np.nan), ('inf.nii', -np.inf)):
    values = (100 + rng.normal(0, 5, (6, 5, 1, 3))).astype(np.float32)
    values[2, 3, 0, 1] = bad
    nib.save(nib.Nifti1Image(values, np.eye(4)), os.path.join(out, name))

# The same DICOM files in folders of a series, whose files are read from
# their headers first.
for name in ('nested.dcm', 'frames.dcm', 'deflated.dcm'):
    folder = os.path.join(out, name.replace('.dcm', '-folder'))
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(out, name), folder)
