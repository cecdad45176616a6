# SPDX-License-Identifier: Apache-2.0
# The consecutive method's maps against the truth formed here in Python's
# integers: series of 16-bit whole numbers (DICOM files, a 4D NIfTI file and
# the same compressed) give per pixel the mean S1 / N and the noise
# sqrt((N S2 - S1^2) / (N (N - 1))), the quotient correctly rounded (Python's
# division of integers rounds correctly) and then its root; counts that are
# no power of two, values over the whole 16-bit range, constant pixels. A
# series of fractions (a rescale slope of 0.5) keeps the two passes in
# double: the mean of the values added one after the other, the root of the
# squared deviations added the same way over N - 1.
#
#   python3 exact_noise.py SNRMAP    (a line per check; "failures 0" at the end)
import math, os, subprocess, sys, tempfile
import numpy as np
import nibabel as nib
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

SNRMAP = sys.argv[1]
work = tempfile.mkdtemp()
rng = np.random.default_rng(36)
failures = 0
ROWS, COLS = 6, 7


def check(ok, what):
    global failures
    failures += not ok
    print(('ok     ' if ok else 'FAILED ') + what)


def write_series(folder, images, slope=None):
    os.makedirs(folder)
    series = generate_uid()
    for n, values in enumerate(images):
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.4'
        meta.MediaStorageSOPInstanceUID = generate_uid()
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        ds = Dataset()
        ds.file_meta = meta
        ds.is_little_endian, ds.is_implicit_VR = True, False
        ds.SOPClassUID = meta.MediaStorageSOPClassUID
        ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
        ds.Modality = 'MR'
        ds.StudyInstanceUID = '1.2.3.36'
        ds.SeriesInstanceUID = series
        ds.SeriesNumber, ds.InstanceNumber, ds.AcquisitionNumber = 1, n + 1, 1
        ds.AcquisitionDate, ds.AcquisitionTime = '20270105', '100000.%06d' % n
        ds.ImageType = ['ORIGINAL', 'PRIMARY', 'M', 'ND']
        ds.Rows, ds.Columns = ROWS, COLS
        ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, 'MONOCHROME2'
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 1
        ds.PixelSpacing, ds.SliceThickness = [1.0, 1.0], 3
        ds.ImagePositionPatient, ds.ImageOrientationPatient = [0, 0, 0], [1, 0, 0, 0, 1, 0]
        if slope is not None:
            ds.RescaleSlope, ds.RescaleIntercept = slope, 0
        ds.PixelData = np.asarray(values, dtype='<i2').tobytes()
        ds.save_as(os.path.join(folder, 'im%05d.dcm' % n), write_like_original=False)


def measured(source, name):
    out = os.path.join(work, 'out-' + name)
    done = subprocess.run([SNRMAP, 'consecutive', source, '--out', out], capture_output=True, text=True)
    if done.returncode != 0:
        check(False, name + ': ' + done.stderr.strip())
        return None
    maps = {}
    for key in ('signalMap', 'noiseMap'):
        volume = np.asarray(nib.load(os.path.join(out, key + '.nii')).dataobj, dtype=np.float64)
        maps[key] = volume.reshape(volume.shape[0], volume.shape[1]).T  # (columns, rows) to (rows, columns)
    return maps


def exact_truth(images):
    n = len(images)
    mean = np.zeros((ROWS, COLS))
    noise = np.zeros((ROWS, COLS))
    for r in range(ROWS):
        for c in range(COLS):
            values = [int(image[r, c]) for image in images]
            s1, s2 = sum(values), sum(v * v for v in values)
            mean[r, c] = s1 / n
            noise[r, c] = math.sqrt((n * s2 - s1 * s1) / (n * (n - 1)))
    return mean, noise


def two_pass_truth(values):
    total = np.zeros((ROWS, COLS))
    for image in values:
        total = total + image
    mean = total / len(values)
    squares = np.zeros((ROWS, COLS))
    for image in values:
        d = image - mean
        squares = squares + d * d
    return mean, np.sqrt(squares / (len(values) - 1))


def same(name, got, mean, noise):
    if got is None:
        return
    for key, want in (('signalMap', mean), ('noiseMap', noise)):
        differ = int(np.count_nonzero(got[key] != want))
        check(differ == 0, '%s: %s, %d of %d pixels differ from the truth' % (name, key, differ, want.size))


def images_of(count, low, high, constant=None):
    images = [rng.integers(low, high + 1, (ROWS, COLS)).astype(np.int16) for _ in range(count)]
    if constant is not None:
        for image in images:
            image[0, 0] = constant
    return images


cases = [
    ('37 images over the whole 16-bit range', images_of(37, -32768, 32767, constant=-32768)),
    ('1000 images of 12-bit noise', images_of(1000, 1800, 2300, constant=4095)),
    ('3 images', images_of(3, -5, 5)),
]
for name, images in cases:
    folder = os.path.join(work, name.replace(' ', '-'))
    write_series(folder, images)
    mean, noise = exact_truth(images)
    same(name + ', DICOM', measured(folder, name), mean, noise)
    if name.startswith('37'):
        check(noise[0, 0] == 0 and mean[0, 0] == -32768, name + ': the constant pixel has noise 0')

# A 4D NIfTI file of the first case, plain and compressed: the same maps.
name, images = cases[0]
volume = np.stack([image.T for image in images], axis=-1).reshape(COLS, ROWS, 1, len(images))
mean, noise = exact_truth(images)
for suffix in ('.nii', '.nii.gz'):
    path = os.path.join(work, 'series' + suffix)
    nib.save(nib.Nifti1Image(volume.astype(np.int16), np.eye(4)), path)
    same(name + ', NIfTI ' + suffix, measured(path, 'nifti' + suffix), mean, noise)

# Fractions: the two passes in double, as the window forms them.
images = images_of(37, 0, 4095, constant=7)
folder = os.path.join(work, 'rescaled')
write_series(folder, images, slope=0.5)
values = [image.astype(np.float64) * 0.5 for image in images]
mean, noise = two_pass_truth(values)
mean[0, 0], noise[0, 0] = 3.5, 0.0  # a pixel of one value: that value, no noise
same('37 rescaled images', measured(folder, 'rescaled'), mean, noise)

print('failures %d' % failures)
sys.exit(1 if failures else 0)
