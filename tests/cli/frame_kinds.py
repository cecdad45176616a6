# SPDX-License-Identifier: Apache-2.0
# Series that are not repetitions of one image, pairs that are not two
# acquisitions of one kind, mosaics, frames placed by offsets, and headers
# whose geometry places nothing, written here with pydicom as scanners write
# them. Each case expects a refusal that names the input, or the right map
# with the option that selects; a mosaic's voxels must lie where dcm2niix,
# a standard converter, puts the same voxels.
#
#   python3 frame_kinds.py SNRMAP     (a line per case; exit 1 when any fails)
import json, os, shutil, struct, subprocess, sys, tempfile
import numpy as np
import nibabel as nib
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian, ImplicitVRLittleEndian, generate_uid

SNRMAP = sys.argv[1]
work = tempfile.mkdtemp()
rng = np.random.default_rng(31)
failures = 0
ROWS, COLS = 12, 10


def report(ok, name, detail=''):
    global failures
    failures += not ok
    if os.environ.get('LOG_RUNS'):
        with open(os.environ['LOG_RUNS'], 'a') as log:
            log.write(json.dumps(['case', name]) + '\n')
    print('%-6s %-44s %s' % ('OK' if ok else 'FAILED', name, detail))


def run(*args):
    out = os.path.join(work, 'out%d' % run.count)
    run.count += 1
    done = subprocess.run([SNRMAP, *args, '--out', out], capture_output=True, text=True)
    if os.environ.get('LOG_RUNS'):
        with open(os.environ['LOG_RUNS'], 'a') as log:
            log.write(json.dumps([list(args), out]) + '\n')
    return done, out


run.count = 0


def nifti(out, name):
    return np.asarray(nib.load(os.path.join(out, name + '.nii')).get_fdata(), dtype=np.float64)


# --- Writers ------------------------------------------------------------------

def classic(values, syntax=ExplicitVRLittleEndian, series='1.2.3.1', time='120000', number=1, instance=1,
            position=(0.0, 0.0, 0.0), orientation=(1, 0, 0, 0, 1, 0), **attributes):
    """A classic MR image of int16 values (rows x columns)."""
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.4'
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = syntax
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = syntax == ImplicitVRLittleEndian
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = 'MR'
    ds.StudyInstanceUID = '1.2.3'
    ds.SeriesInstanceUID = series
    ds.SeriesNumber = 1
    ds.InstanceNumber = instance
    ds.AcquisitionNumber = number
    ds.AcquisitionDate = '20261201'
    ds.AcquisitionTime = time
    ds.ImageType = ['ORIGINAL', 'PRIMARY', 'M', 'ND']
    ds.Rows, ds.Columns = values.shape
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 1
    ds.PixelSpacing = [1.5, 1.25]
    ds.SliceThickness = 4
    if position is not None:
        ds.ImagePositionPatient = list(position)
    if orientation is not None:
        ds.ImageOrientationPatient = list(orientation)
    for key, value in attributes.items():
        if value is None:
            if key in ds:
                delattr(ds, key)
        else:
            setattr(ds, key, value)
    ds.PixelData = np.asarray(values, dtype='<i2').tobytes()
    return ds


def save(ds, *parts):
    path = os.path.join(work, *parts)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    ds.save_as(path, write_like_original=False)
    return path


def item(**attributes):
    ds = Dataset()
    for key, value in attributes.items():
        setattr(ds, key, value)
    return ds


def enhanced(frames, per_frame, shared=None, **attributes):
    """An enhanced MR image: frames (n x rows x columns) with one functional
    group item per frame (per_frame: a list of dicts of sequence name ->
    item) and the shared ones."""
    ds = classic(frames[0], **attributes)
    ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.4.1'
    for key in ('ImagePositionPatient', 'ImageOrientationPatient', 'PixelSpacing', 'SliceThickness', 'ImageType'):
        if key in ds:
            delattr(ds, key)
    ds.ImageType = ['ORIGINAL', 'PRIMARY', 'M', 'NONE']
    ds.NumberOfFrames = len(frames)
    groups = shared or {}
    groups.setdefault('PlaneOrientationSequence', item(ImageOrientationPatient=[1, 0, 0, 0, 1, 0]))
    groups.setdefault('PixelMeasuresSequence', item(PixelSpacing=[1.5, 1.25], SliceThickness=4))
    ds.SharedFunctionalGroupsSequence = Sequence([item(**{k: Sequence([v]) for k, v in groups.items()})])
    ds.PerFrameFunctionalGroupsSequence = Sequence(
        [item(**{k: Sequence([v]) for k, v in frame.items()}) for frame in per_frame])
    ds.PixelData = np.asarray(frames, dtype='<i2').tobytes()
    return ds


def noisy(mean, sigma=20.0, shape=(ROWS, COLS)):
    return np.clip(np.rint(mean + sigma * rng.standard_normal(shape)), -32768, 32767).astype(np.int16)


def folder_of(name, images):
    """Writes each dataset into folder name; returns the folder."""
    for k, ds in enumerate(images):
        save(ds, name, 'f%03d.dcm' % k)
    return os.path.join(work, name)


def expect_refusal(name, args, named, *words):
    done, out = run(*args)
    ok = done.returncode == 1 and ('snrmap: ' + named + ': ') in done.stderr and \
        all(w in done.stderr for w in words) and not os.path.exists(out)
    report(ok, name, '' if ok else '%d %s' % (done.returncode, done.stderr.strip()))


def expect_maps(name, args, signal, noise=None):
    """A run that exits 0 with the signal map (and the noise map) given."""
    done, out = run(*args)
    if done.returncode != 0:
        report(False, name, done.stderr.strip())
        return None
    ours = nifti(out, 'signalMap')
    ok = ours.shape[:2] == (signal.shape[-1], signal.shape[-2]) and np.allclose(
        ours.reshape(ours.shape[0], ours.shape[1], -1).transpose(2, 1, 0).squeeze(), signal, rtol=1e-12, atol=1e-9)
    if ok and noise is not None:
        theirs = nifti(out, 'noiseMap').reshape(ours.shape[0], ours.shape[1], -1).transpose(2, 1, 0).squeeze()
        ok = np.allclose(theirs, noise, rtol=1e-9, atol=1e-9)
    report(ok, name, '' if ok else 'maps differ')
    return out


# --- Series that are not repetitions of one image --------------------------------

# Two echoes of a field-map acquisition, four repetitions, files in one folder.
echo = {1: [noisy(1000) for _ in range(4)], 2: [noisy(800) for _ in range(4)]}
echoes = folder_of('echoes', [classic(v, EchoNumbers=e, EchoTime=(10 if e == 1 else 12.46), instance=10 * e + k,
                                      time='1200%02d' % k)
                              for e in (1, 2) for k, v in enumerate(echo[e])])
expect_refusal('two echoes refused', ['consecutive', echoes], echoes, 'several kinds', 'echo 1, TE 10 ms  4 frames',
               'echo 2, TE 12.46 ms  4 frames', '--echo')
stack2 = np.stack(echo[2]).astype(float)
expect_maps('--echo 2 takes the second echo', ['consecutive', echoes, '--echo', '2'], stack2.mean(0),
            stack2.std(0, ddof=1))
expect_refusal('--echo 3 finds none', ['consecutive', echoes, '--echo', '3'], echoes, 'no images of the kind',
               '--echo 3')

# Magnitude and phase frames at each of two positions, three repetitions, in
# one enhanced file (its Frame Type and Complex Image Component).
frames, per_frame, truth = [], [], {}
for r in range(3):
    for z in (0.0, 5.0):
        for part, mean in (('MAGNITUDE', 900), ('PHASE', 0)):
            values = noisy(mean, 300 if part == 'PHASE' else 20)
            frames.append(values)
            truth.setdefault((part, z), []).append(values.astype(float))
            per_frame.append({
                'PlanePositionSequence': item(ImagePositionPatient=[0, 0, z]),
                'FrameContentSequence': item(TemporalPositionIndex=r + 1),
                'MRImageFrameTypeSequence': item(FrameType=['ORIGINAL', 'PRIMARY', 'M' if part == 'MAGNITUDE' else 'P',
                                                            'NONE'], ComplexImageComponent=part)})
magphase = save(enhanced(frames, per_frame), 'magphase.dcm')
expect_refusal('magnitude and phase refused', ['consecutive', magphase], magphase, 'several kinds',
               'type ORIGINAL\\PRIMARY\\M\\NONE\\MAGNITUDE', 'type ORIGINAL\\PRIMARY\\P\\NONE\\PHASE', '6 frames')
magnitude = np.stack([np.stack(truth[('MAGNITUDE', z)]) for z in (0.0, 5.0)])  # slice, repetition, rows, columns
expect_maps('--image-type M takes the magnitude', ['consecutive', magphase, '--image-type', 'M'],
            magnitude.mean(1), magnitude.std(1, ddof=1))

# Magnitude and a field map in hertz at one position.
fieldmap = folder_of('fieldmap', [classic(noisy(700), instance=k + 1, time='1300%02d' % k) for k in range(3)] +
                     [classic(noisy(0, 50), instance=10 + k, time='1300%02d' % k, RescaleType='HZ',
                              ImageType=['ORIGINAL', 'PRIMARY', 'B0 MAP', 'B0']) for k in range(3)])
expect_refusal('magnitude and field map refused', ['consecutive', fieldmap], fieldmap, 'several kinds',
               'values HZ  3 frames')

# Diffusion: three b 0 volumes and four directions at b 2500, the b-values
# and directions standard in one folder, in Siemens' private elements
# (implicit VR: read without their VR) in another.
directions = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (0.577, 0.577, 0.577)]
b0 = [noisy(1200) for _ in range(3)]


def diffusion(private):
    images = []
    for k, (b, d) in enumerate([(0, None)] * 3 + [(2500, d) for d in directions]):
        values = b0[k] if b == 0 else noisy(300)
        if private:
            ds = classic(values, syntax=ImplicitVRLittleEndian, instance=k + 1, time='1400%02d' % k)
            block = ds.private_block(0x0019, 'SIEMENS MR HEADER', create=True)
            block.add_new(0x0C, 'IS', b)
            if d is not None:
                block.add_new(0x0E, 'FD', list(d))
        else:
            ds = classic(values, instance=k + 1, time='1400%02d' % k, DiffusionBValue=b)
            if d is not None:
                ds.DiffusionGradientOrientation = list(d)
        images.append(ds)
    return folder_of('diffusion_private' if private else 'diffusion', images)


b0stack = np.stack(b0).astype(float)
for private in (False, True):
    folder = diffusion(private)
    label = 'Siemens private ' if private else ''
    expect_refusal(label + 'diffusion refused', ['consecutive', folder], folder, 'several kinds', 'b 0  3 frames',
                   'b 2500, direction (1.000, 0.000, 0.000)  1 frame')
    expect_maps(label + '--b-value 0 takes the b 0 volumes', ['consecutive', folder, '--b-value', '0'],
                b0stack.mean(0), b0stack.std(0, ddof=1))
    expect_refusal(label + '--b-value 2500: several directions', ['consecutive', folder, '--b-value', '2500'],
                   folder, 'several kinds', '--b-value 2500', 'direction (0.577, 0.577, 0.577)')

# --- Pairs that are not pairs -------------------------------------------------

def pair_image(name, values, **attributes):
    attributes.setdefault('series', generate_uid())
    return save(classic(values, **attributes), 'pairs', name + '.dcm')


plain = pair_image('plain', noisy(1000), time='150000')
other = pair_image('other', noisy(1000), time='150500')
cases = [
    ('b 0 against b 2500', pair_image('b0', noisy(1000), time='151000', DiffusionBValue=0),
     pair_image('b2500', noisy(300), time='151500', DiffusionBValue=2500), 'b-value (2500 against 0 s/mm²)'),
    ('plain against normalised', plain,
     pair_image('normalised', noisy(1000), time='150000', ImageType=['DERIVED', 'PRIMARY', 'M', 'ND', 'NORM']),
     'image type (DERIVED\\PRIMARY\\M\\ND\\NORM against ORIGINAL\\PRIMARY\\M\\ND)'),
    ('one acquisition twice', plain, pair_image('again', noisy(1000), time='150000'), 'same acquisition as'),
    ('perfusion against a CBF map', pair_image('pwi', noisy(500), time='152000'),
     pair_image('cbf', noisy(50), time='152500', RescaleType='ML/100G/MIN'), 'what the values are'),
    ('phase against magnitude', plain, pair_image('phase', noisy(0, 300), time='153000',
                                                   ImageType=['ORIGINAL', 'PRIMARY', 'P', 'ND']), 'image type'),
    ('the same image twice', plain, plain, 'same images as'),
]
for name, first, second, words in cases:
    expect_refusal(name + ' refused', ['diffmap', first, second], second, words)
done, _ = run('diffmap', plain, other)
report(done.returncode == 0, 'two acquisitions of one kind measured', done.stderr.strip())

# A half with PI of another kind than the one without.
nopi = folder_of('halves/nopi', [classic(noisy(900), series='1.2.3.10', instance=k + 1, time='1600%02d' % k)
                                 for k in range(3)])
pi = folder_of('halves/pi', [classic(noisy(0, 300), series='1.2.3.11', instance=k + 1, time='1610%02d' % k,
                                     ImageType=['ORIGINAL', 'PRIMARY', 'P', 'ND']) for k in range(3)])
expect_refusal('a PI half of another kind refused', ['consecutive', nopi, '--pi', pi, '--r', '2'], pi, 'image type')

# A file copied into its series' folder again.
copies = folder_of('copies', [classic(noisy(900), instance=k + 1, time='1700%02d' % k) for k in range(3)])
shutil.copy(os.path.join(copies, 'f001.dcm'), os.path.join(copies, 'f001 copy.dcm'))
expect_refusal('a copied file refused', ['consecutive', copies], os.path.join(copies, 'f001.dcm'),
               'same image as another file', 'f001 copy.dcm')

# --- Order, exact zeros -------------------------------------------------------

# Frames of one slice acquired at one time (as far as the header tells, its
# fraction written to another precision in one file), their acquisition
# numbers not in the order of acquisition: ordered by instance number, the
# last acquired the representative image.
tied_values = [noisy(500 + 100 * k) for k in range(4)]
tied = folder_of('tied', [classic(tied_values[k], instance=k + 1, number=4 - k,
                                  time='120000.5' if k == 2 else '120000.500') for k in (3, 1, 0, 2)])
done, out = run('consecutive', tied)
rep = nifti(out, 'repImage')[:, :, 0].T if done.returncode == 0 else None
report(rep is not None and np.array_equal(rep, tied_values[3]), 'tied times ordered by instance number',
       done.stderr.strip())

# A rescaled series (a slope that leaves fractions) with a constant region:
# its noise is exactly 0 there, and its SNR is not formed.
constant = []
for k in range(10):
    values = noisy(1000)
    values[:4, :] = 777
    constant.append(values)
rescaled = folder_of('rescaled', [classic(v, instance=k + 1, time='1800%02d' % k, RescaleSlope=0.37,
                                          RescaleIntercept=0.11) for k, v in enumerate(constant)])
done, out = run('consecutive', rescaled, '--json')
if done.returncode == 0:
    noise = nifti(out, 'noiseMap')[:, :, 0].T
    snr = nifti(out, 'snrMap')[:, :, 0].T
    signal = nifti(out, 'signalMap')[:, :, 0].T
    ok = np.all(noise[:4] == 0) and np.all(snr[:4] == 0) and np.all(signal[:4] == 0.37 * 777 + 0.11) and \
        np.all(noise[4:] > 0) and json.loads(done.stdout) is not None
    report(ok, 'constant voxels of a rescaled series: noise 0', '' if ok else str(noise[:4].max()))
else:
    report(False, 'constant voxels of a rescaled series: noise 0', done.stderr.strip())
first = noisy(1000, shape=(12, 12))
second = noisy(1000, shape=(12, 12))
first[:8, :8] = 1572
second[:8, :8] = 593
pair1 = pair_image('rescaled1', first, time='190000', RescaleSlope=0.37, RescaleIntercept=0.11)
pair2 = pair_image('rescaled2', second, time='190500', RescaleSlope=0.37, RescaleIntercept=0.11)
done, out = run('diffmap', pair1, pair2)
noise = nifti(out, 'noiseMap')[:, :, 0].T if done.returncode == 0 else None
report(noise is not None and np.all(noise[3:5, 3:5] == 0) and noise[6, 6] > 0,
       'constant windows of a rescaled pair: noise 0', done.stderr.strip())

# --- Placing frames -----------------------------------------------------------

# A multi-frame file placing its frames (slices) by the Grid Frame Offset
# Vector, relative to its first frame, and one giving z coordinates.
slices = np.stack([noisy(100 * (k + 1)) for k in range(3)])
for name, offsets, origin in (('relative', [0, 5, 10], (10, 20, -30)), ('absolute', [-30, -25, -20], (10, 20, 99))):
    ds = classic(slices[0], position=origin, time='200000')
    ds.NumberOfFrames = 3
    ds.GridFrameOffsetVector = offsets
    ds.PixelData = slices.astype('<i2').tobytes()
    path = save(ds, 'offsets', name + '.dcm')
    partner = os.path.join(work, 'offsets', name + '_partner.nii')
    nib.save(nib.Nifti1Image(slices.transpose(2, 1, 0).astype(np.float64) + 1, np.eye(4)), partner)
    done, out = run('diffmap', path, partner)
    ok = done.returncode == 0
    if ok:
        image = nib.load(os.path.join(out, 'image1.nii'))
        data = image.get_fdata()
        # NIfTI is RAS: x and y are DICOM's negated.
        expected_origin = np.array([-10.0, -20.0, -30.0])
        ok = data.shape == (COLS, ROWS, 3) and np.array_equal(data.transpose(2, 1, 0), slices) and \
            np.allclose(image.affine[:3, 3], expected_origin) and np.allclose(image.affine[:3, 2], [0, 0, 5])
    report(ok, 'frames placed by %s offsets' % name, done.stderr.strip())
    expect_refusal('%s offsets are slices, not repetitions' % name, ['consecutive', path], path, 'repetition')

# A Siemens mosaic: the slices of a volume tiled in one frame, the slice
# normal in the vendor's image header. Every voxel must lie where dcm2niix
# puts it, whichever way the normal points across the plane.
def csa_header(tags):
    """Siemens' image header (its SV10 form): each element's name, VR, a
    code of its VR and values as text, in items of six."""
    codes = {'FD': 4, 'US': 10, 'IS': 6, 'DS': 3}
    out = b'SV10' + b'\x04\x03\x02\x01' + struct.pack('<2I', len(tags), 77)
    for name, vr, values in tags:
        items = values + [''] * ((6 - len(values) % 6) % 6)
        out += name.encode().ljust(64, b'\0') + struct.pack('<i', len(values)) + vr.encode().ljust(4, b'\0')
        out += struct.pack('<3i', codes[vr], len(items), 77)
        for v in items:
            data = (v + '\0').encode() if v else b''
            out += struct.pack('<4i', len(data), len(data), 77, len(data)) + data + b'\0' * ((4 - len(data) % 4) % 4)
    return out


def mosaic(folder, tiles, tile, normal, position, orientation, header=True, volumes=2):
    side = int(np.ceil(np.sqrt(tiles)))
    frame = np.zeros((side * tile, side * tile), np.int16)
    for k in range(tiles):
        r, c = divmod(k, side)
        # Every voxel its own value: tile, row, column.
        frame[r * tile:(r + 1) * tile, c * tile:(c + 1) * tile] = \
            1000 * (k + 1) + 20 * np.arange(tile)[:, None] + np.arange(tile)[None, :]
    paths = []
    for v in range(volumes):
        ds = classic(frame, position=position, orientation=orientation, instance=v + 1, number=v + 1,
                     time='21%02d00' % v, Manufacturer='SIEMENS', ImageType=['ORIGINAL', 'PRIMARY', 'M', 'ND', 'MOSAIC'],
                     PixelSpacing=[2.0, 2.5], SliceThickness=3.0, SpacingBetweenSlices=3.5,
                     AcquisitionMatrix=[0, tile, tile, 0], EchoTime=30, RepetitionTime=2000,
                     InPlanePhaseEncodingDirection='COL')
        ds.private_block(0x0019, 'SIEMENS MR HEADER', create=True).add_new(0x0A, 'US', tiles)
        if header:
            blob = csa_header([('NumberOfImagesInMosaic', 'US', [str(tiles)]),
                               ('SliceNormalVector', 'FD', ['%.8f' % n for n in normal])])
            ds.private_block(0x0029, 'SIEMENS CSA HEADER', create=True).add_new(0x10, 'OB', blob)
        paths.append(save(ds, folder, 'v%d.dcm' % v))
    return os.path.join(work, folder)


def voxel_places(image):
    """Each voxel's value and its place in RAS, rounded to a micrometre."""
    data = image.get_fdata()
    data = data.reshape(data.shape[:3] + (-1,))[..., 0]
    places = {}
    for index in np.ndindex(data.shape):
        places[int(round(data[index]))] = tuple(np.round(image.affine @ np.array([*index, 1.0]), 3)[:3])
    return places


transverse = (1, 0, 0, 0, 1, 0)
sagittal = (0, 1, 0, 0, 0, -1)  # its row x column is -x
for name, orientation, normal in (('transverse', transverse, (0, 0, 1)), ('sagittal', sagittal, (1, 0, 0)),
                                  ('sagittal, normal reversed', sagittal, (-1, 0, 0))):
    folder = mosaic('mosaic_' + name.replace(', ', '_').replace(' ', '_'), 7, 6, normal, (-30.0, -40.0, 10.0),
                    orientation)
    done, out = run('consecutive', folder)
    converted = os.path.join(work, 'converted_' + os.path.basename(folder))
    os.makedirs(converted)
    subprocess.run(['dcm2niix', '-o', converted, '-f', 'x', folder], capture_output=True)
    ok = done.returncode == 0
    if ok:
        ours = voxel_places(nib.load(os.path.join(out, 'signalMap.nii')))
        theirs = voxel_places(nib.load(os.path.join(converted, 'x.nii')))
        ok = len(ours) == 7 * 36 and ours == theirs
    report(ok, 'a %s mosaic lies where dcm2niix puts it' % name, done.stderr.strip())
lacking = mosaic('mosaic_without_header', 7, 6, (0, 0, 1), (0, 0, 0), transverse, header=False)
expect_refusal('a mosaic without its image header refused', ['consecutive', lacking],
               os.path.join(lacking, 'v0.dcm'), 'mosaic whose slices cannot be placed', 'Siemens image header')

# --- Geometry that is not a geometry ------------------------------------------

def one_slice_frames(count, positions=True):
    per_frame = [{'PlanePositionSequence': item(ImagePositionPatient=[0, 0, 0]),
                  'FrameContentSequence': item(TemporalPositionIndex=k + 1)} for k in range(count)]
    return [noisy(500) for _ in range(count)], per_frame


values, per_frame = one_slice_frames(4)
short = save(enhanced(values, per_frame[:2]), 'geometry', 'short_groups.dcm')
values, per_frame = one_slice_frames(4)
del per_frame[2]['PlanePositionSequence']
unplaced = save(enhanced(values, per_frame), 'geometry', 'unplaced_frame.dcm')
values, per_frame = one_slice_frames(4)
per_frame[3]['PlaneOrientationSequence'] = item(ImageOrientationPatient=[0, 1, 0, 0, 0, -1])
turning = save(enhanced(values, per_frame), 'geometry', 'turning.dcm')
values, per_frame = one_slice_frames(4)
per_frame[1]['PixelValueTransformationSequence'] = item(RescaleSlope=1e305, RescaleIntercept=0,
                                                        RescaleType='US')
huge = save(enhanced(values, per_frame), 'geometry', 'huge_rescale.dcm')
geometry_cases = [
    ('per-frame groups shorter than the frames', short, 'hold 2 items for 4 frames'),
    ('a frame without a position', unplaced, 'frame 3 has no position'),
    ('a frame in another plane', turning, 'frame 4 lies in another plane'),
    ('a rescale of 1e305', huge, 'too large to measure'),
]
for name, text, words in (('a position that is not a number', 'NaN\\0\\0', 'not three finite numbers'),
                          ('a position of 1e308 mm', '1e308\\0\\0', 'mm from the origin')):
    paths = []
    for k in range(3):
        ds = classic(noisy(500), instance=k + 1, time='2200%02d' % k)
        ds['ImagePositionPatient'].value = text
        paths.append(save(ds, 'geometry', name.replace(' ', '_'), 'f%d.dcm' % k))
    geometry_cases.append((name, paths[0], words))
without = folder_of('geometry/without_orientation', [classic(noisy(500), instance=k + 1, time='2300%02d' % k,
                                                            orientation=None) for k in range(3)])
geometry_cases.append(('positions without an orientation', os.path.join(without, 'f000.dcm'),
                       'without an Image Orientation'))
spacing = folder_of('geometry/spacing', [classic(noisy(500), instance=k + 1, time='2310%02d' % k,
                                                PixelSpacing=[1e38, 1]) for k in range(3)])
geometry_cases.append(('a pixel spacing of 1e38', os.path.join(spacing, 'f000.dcm'), 'Pixel Spacing'))
for name, path, words in geometry_cases:
    source = path if path.endswith('.dcm') and os.path.dirname(path).endswith('geometry') else os.path.dirname(path)
    expect_refusal(name + ' refused', ['consecutive', source], path, words)

# NIfTI affines: a sform that is not finite (no qform), a singular sform over
# a usable qform (taken instead, as the format says), a pixdim of 1e38. The
# header's fields are set as a hostile writer would, past nibabel's checks.
series4d = np.stack([noisy(600, shape=(COLS, ROWS)) for _ in range(3)], axis=-1)[:, :, None, :].astype(np.int16)
qform = np.array([[2, 0, 0, -10], [0, 3, 0, 20], [0, 0, 4, 30], [0, 0, 0, 1]], float)


def nifti_with(name, sform=None, sform_code=0, qform_code=0, pixdim_x=None):
    path = os.path.join(work, name)
    image = nib.Nifti1Image(series4d, None)
    image.set_qform(qform, code=1)
    nib.save(image, path)
    header = bytearray(open(path, 'rb').read())
    struct.pack_into('<hh', header, 252, qform_code, sform_code)
    if sform is not None:
        struct.pack_into('<12f', header, 280, *np.asarray(sform, float)[:3].ravel())
    if pixdim_x is not None:
        struct.pack_into('<f', header, 80, pixdim_x)
    open(path, 'wb').write(header)
    return path


bad_sform = nifti_with('nifti_bad_sform.nii', np.diag([np.nan, 1, 1, 1]), sform_code=1)
expect_refusal('a sform that is not finite refused', ['consecutive', bad_sform], bad_sform, 'sform is not finite')
singular = nifti_with('nifti_singular_sform.nii', np.zeros((4, 4)), sform_code=2, qform_code=1)
done, out = run('consecutive', singular)
ok = done.returncode == 0 and np.allclose(nib.load(os.path.join(out, 'signalMap.nii')).affine, qform)
report(ok, 'a singular sform falls back to the qform', done.stderr.strip())
huge_pixdim = nifti_with('nifti_huge_pixdim.nii', qform_code=1, pixdim_x=1e38)
expect_refusal('a pixdim of 1e38 refused', ['consecutive', huge_pixdim], huge_pixdim, 'qform has a voxel size')

# --- Acquisition parameters from the functional groups ------------------------

def enhanced_pair_image(name, time):
    values = noisy(1000, shape=(16, 16))
    shared = {'PlaneOrientationSequence': item(ImageOrientationPatient=[1, 0, 0, 0, 1, 0]),
              'PixelMeasuresSequence': item(PixelSpacing=[1, 1], SliceThickness=5),
              'MRImagingModifierSequence': item(PixelBandwidth=130),
              'MRTimingAndRelatedParametersSequence': item(RepetitionTime=500, FlipAngle=90),
              'MRAveragesSequence': item(NumberOfAverages=1),
              'MRFOVGeometrySequence': item(InPlanePhaseEncodingDirection='ROW',
                                            MRAcquisitionFrequencyEncodingSteps=16,
                                            MRAcquisitionPhaseEncodingStepsInPlane=16)}
    ds = enhanced([values], [{'PlanePositionSequence': item(ImagePositionPatient=[0, 0, 0])}], shared,
                  series=generate_uid(), time=time)
    return save(ds, 'enhanced_pair', name + '.dcm')


done, out = run('diffmap', enhanced_pair_image('a', '120000'), enhanced_pair_image('b', '120500'))
figures = open(os.path.join(out, 'figures.csv')).read() if done.returncode == 0 else ''
report('normalised_snr' in figures, 'enhanced files give the normalised SNR', done.stderr.strip())

print('failures', failures)
if os.environ.get("KEEP") is None:
    shutil.rmtree(work, ignore_errors=True)
else:
    print(work)
sys.exit(1 if failures else 0)
