# SPDX-License-Identifier: Apache-2.0
# snrmap --dicom checked by independent readers: an oblique multi-slice MR
# series written here with pydicom is measured; every written file must pass
# dciodvfy without an error, read back with pydicom to the NIfTI maps'
# values (as 32-bit floats) slice by slice, lie where the source's slices
# lie (also after dcm2niix), and carry the source's patient and study and
# references to every source instance. NIfTI inputs get identifiers of their
# own; --uid-root is used and checked; two runs never share a UID.
#
#   python3 dicom_maps.py SNRMAP    (prints its checks; "failures 0" at the end)
import glob, os, shutil, subprocess, sys, tempfile
import numpy as np
import nibabel as nib
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

SNRMAP = sys.argv[1]
work = tempfile.mkdtemp()
rng = np.random.default_rng(22)
failures = 0
PM_CLASS = '1.2.840.10008.5.1.4.1.1.30'
SC_CLASS = '1.2.840.10008.5.1.4.1.1.7'
ROWS, COLS, SLICES, REPS = 24, 32, 3, 4


def check(ok, what):
    global failures
    print(('ok   ' if ok else 'FAIL ') + what)
    if not ok:
        failures += 1


def unit(v):
    v = np.asarray(v, float)
    return v / np.linalg.norm(v)


# An oblique plane: rows along a, columns along b, slices along their normal.
ROW_DIR = unit([0.9, 0.3, 0.1])
COL_DIR = unit(np.cross(unit([0.1, -0.2, 0.95]), ROW_DIR))
NORMAL = np.cross(ROW_DIR, COL_DIR)
SPACING = (0.9, 1.1)  # between rows, between columns
ORIGIN = np.array([-20.5, 13.25, 40.0])
GAP = 4.5
STUDY = dict(PatientName='Phantom^Weekly QA=ファントム^週次', PatientID='QA-0042', PatientBirthDate='20200101',
             PatientSex='O', StudyInstanceUID=generate_uid(), StudyID='77', StudyDate='20261216',
             StudyTime='093000', StudyDescription='Coil QA', AccessionNumber='ACC123',
             ReferringPhysicianName='Doctor^Who')
FOR_UID = generate_uid()


def write_series(folder, series_number, signal, study_uid=None):
    os.makedirs(folder)
    series_uid = generate_uid()
    files = []
    n = 0
    for r in range(REPS):
        for s in range(SLICES):
            n += 1
            meta = FileMetaDataset()
            meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.4'
            meta.MediaStorageSOPInstanceUID = generate_uid()
            meta.TransferSyntaxUID = ExplicitVRLittleEndian
            ds = Dataset()
            ds.file_meta = meta
            ds.is_little_endian, ds.is_implicit_VR = True, False
            ds.SOPClassUID = meta.MediaStorageSOPClassUID
            ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
            ds.SpecificCharacterSet = 'ISO_IR 192'
            for k, v in STUDY.items():
                setattr(ds, k, v)
            if study_uid:
                ds.StudyInstanceUID = study_uid
            ds.Modality = 'MR'
            ds.SeriesInstanceUID = series_uid
            ds.SeriesNumber = series_number
            ds.InstanceNumber = n
            ds.FrameOfReferenceUID = FOR_UID
            ds.PositionReferenceIndicator = ''
            ds.ImageOrientationPatient = [round(x, 6) for x in list(ROW_DIR) + list(COL_DIR)]
            ds.ImagePositionPatient = [round(x, 4) for x in ORIGIN + s * GAP * NORMAL]
            ds.PixelSpacing = list(SPACING)
            ds.SliceThickness = 4
            ds.AcquisitionNumber = r + 1
            ds.Rows, ds.Columns = ROWS, COLS
            ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, 'MONOCHROME2'
            ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
            pixels = signal * (1 + s) + rng.normal(0, 10, (ROWS, COLS))
            ds.PixelData = np.clip(pixels, 0, 65535).astype('<u2').tobytes()
            path = os.path.join(folder, 'f%03d.dcm' % n)
            ds.save_as(path, write_like_original=False)
            files.append(ds)
    return series_uid, files


def run(args):
    result = subprocess.run([SNRMAP] + args, capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def validator_errors(path):
    out = subprocess.run(['dciodvfy', path], capture_output=True, text=True)
    text = out.stdout + out.stderr
    errors = [line for line in text.splitlines() if line.startswith('Error')]
    warnings = [line for line in text.splitlines() if line.startswith('Warning')]
    return errors, warnings


def frames_of(ds):
    arr = ds.pixel_array.astype(np.float32)
    return arr.reshape((-1, ds.Rows, ds.Columns))


def nifti_slices(path):
    data = np.asarray(nib.load(path).dataobj, dtype=np.float64)  # columns x rows x slices
    return np.transpose(data, (2, 1, 0)).astype(np.float32)


signal = 400 + 100 * np.sin(np.arange(ROWS * COLS).reshape(ROWS, COLS) / 37.0)
src = os.path.join(work, 'src')
src_pi = os.path.join(work, 'src_pi')
series_uid, sources = write_series(src, 5, signal)
# The series with PI in a study of its own, as a second visit makes it.
study_uid_pi = generate_uid()
series_uid_pi, sources_pi = write_series(src_pi, 6, signal * 0.7, study_uid_pi)
out = os.path.join(work, 'out')
status, text = run(['consecutive', src, '--pi', src_pi, '--r', '2', '--dicom', '--out', out])
check(status == 0, 'consecutive g-factor run with --dicom: ' + text.strip())

maps = sorted(p for p in glob.glob(os.path.join(out, 'dicom', '*.dcm')) if not p.endswith('_colour.dcm'))
pictures = sorted(glob.glob(os.path.join(out, 'dicom', '*_colour.dcm')))
niftis = sorted(glob.glob(os.path.join(out, '*.nii')))
check(len(maps) == len(niftis) and len(maps) > 0, 'one Parametric Map per NIfTI map (%d)' % len(maps))
check(len(pictures) == len(maps), 'one colour picture per map')

all_warnings = set()
by_instance = {ds.SOPInstanceUID: ds for ds in sources + sources_pi}
positions = sorted({tuple(float(x) for x in ds.ImagePositionPatient) for ds in sources},
                   key=lambda p: np.dot(p, NORMAL))
series_uids = set()
for path in maps + pictures:
    errors, warnings = validator_errors(path)
    check(not errors, 'dciodvfy finds no error in %s %s' % (os.path.basename(path), errors[:3]))
    all_warnings.update(w.split(' - ')[-1] if ' - ' in w else w for w in warnings)
    ds = pydicom.dcmread(path)
    for k, v in STUDY.items():
        check(str(ds.get(k, '')) == v, '%s: %s is the source\'s' % (os.path.basename(path), k))
    series_uids.add(ds.SeriesInstanceUID)

for path in maps:
    name = os.path.basename(path)[:-4]
    ds = pydicom.dcmread(path)
    check(ds.SOPClassUID == PM_CLASS, name + ': Parametric Map Storage')
    check(ds.FrameOfReferenceUID == FOR_UID, name + ': the source\'s frame of reference')
    check(ds.SeriesInstanceUID not in (series_uid, series_uid_pi), name + ': a new series')
    frames = frames_of(ds)
    expected = nifti_slices(os.path.join(out, name + '.nii'))
    check(frames.shape == expected.shape, name + ': %s frames of rows x columns' % (frames.shape,))
    same = frames.shape == expected.shape and all(
        np.array_equal(frames[s], expected[s], equal_nan=True) for s in range(expected.shape[0]))
    check(same, name + ': values equal the NIfTI map as 32-bit floats, slice by slice')
    shared = ds.SharedFunctionalGroupsSequence[0]
    orient = [float(x) for x in shared.PlaneOrientationSequence[0].ImageOrientationPatient]
    check(np.allclose(orient, list(ROW_DIR) + list(COL_DIR), atol=1e-5), name + ': orientation of the source')
    spacing = [float(x) for x in shared.PixelMeasuresSequence[0].PixelSpacing]
    check(np.allclose(spacing, SPACING, atol=1e-6), name + ': pixel spacing of the source')
    rwvm = shared.RealWorldValueMappingSequence[0]
    units = rwvm.MeasurementUnitsCodeSequence[0]
    expected_unit = '{ratio}' if ('snr' in name.lower() or 'gfactor' in name.lower()) else "[arb'U]"
    check(units.CodingSchemeDesignator == 'UCUM' and units.CodeValue == expected_unit,
          name + ': unit ' + units.CodeValue)
    referenced = {item.ReferencedSOPInstanceUID
                  for series in ds.get('ReferencedSeriesSequence', []) for item in series.ReferencedInstanceSequence}
    other = {item.ReferencedSOPInstanceUID
             for study in ds.get('StudiesContainingOtherReferencedInstancesSequence', [])
             if study.StudyInstanceUID == study_uid_pi
             for series in study.ReferencedSeriesSequence for item in series.ReferencedInstanceSequence}
    pi_sources = {d.SOPInstanceUID for d in sources_pi}
    own_sources = {d.SOPInstanceUID for d in sources}
    uses_pi = name.endswith('PI') or 'gFactor' in name
    uses_own = not name.endswith('PI')
    check(referenced == (own_sources if uses_own else set()) and other == (pi_sources if uses_pi else set()),
          name + ': refers to every source image, those of the PI study under that study')
    referenced |= other
    for s, frame in enumerate(ds.PerFrameFunctionalGroupsSequence):
        at = [float(x) for x in frame.PlanePositionSequence[0].ImagePositionPatient]
        check(np.allclose(at, positions[s], atol=1e-3), name + ': frame %d lies at the source slice' % (s + 1))
        refs = [item.ReferencedSOPInstanceUID
                for d in frame.DerivationImageSequence for item in d.SourceImageSequence]
        at_slice = all(np.allclose([float(x) for x in by_instance[u].ImagePositionPatient], positions[s], atol=1e-3)
                       for u in refs)
        count = REPS * (2 if 'gFactor' in name else 1)
        check(len(refs) == count and at_slice and set(refs) <= referenced,
              name + ': frame %d derives from the %d source images of its slice' % (s + 1, count))
    print('description: ' + ds.SeriesDescription)

check(len(series_uids) == len(maps) + 1, 'a series per map and one for the pictures')
for path in pictures:
    ds = pydicom.dcmread(path)
    check(ds.SOPClassUID == SC_CLASS and ds.SamplesPerPixel == 3, os.path.basename(path) + ': colour SC')

# dcm2niix places the converted map where it places the source.
conv = os.path.join(work, 'conv')
os.makedirs(conv)
first = os.path.join(work, 'first')
os.makedirs(first)
for ds in sources[:SLICES]:
    ds.save_as(os.path.join(first, ds.SOPInstanceUID + '.dcm'), write_like_original=False)
single = os.path.join(work, 'snrmap_dcm')
os.makedirs(single)
shutil.copy(os.path.join(out, 'dicom', 'snrMap.dcm'), single)
for folder, stem in ((first, 'source'), (single, 'map')):
    subprocess.run(['dcm2niix', '-z', 'n', '-f', stem, '-o', conv, folder], capture_output=True)
try:
    a_src = nib.load(os.path.join(conv, 'source.nii')).affine
    a_map = nib.load(os.path.join(conv, 'map.nii')).affine
    check(np.allclose(a_src, a_map, atol=1e-3), 'dcm2niix places the map where it places the source')
    # dcm2niix may order the rows otherwise: voxels are matched by where they lie.
    back_image = nib.load(os.path.join(conv, 'map.nii'))
    mine_image = nib.load(os.path.join(out, 'snrMap.nii'))
    back = np.asarray(back_image.dataobj, dtype=np.float64).reshape(back_image.shape[:3])
    mine = np.asarray(mine_image.dataobj, dtype=np.float64)
    grid = np.indices(back.shape).reshape(3, -1)
    world = back_image.affine @ np.vstack([grid, np.ones(grid.shape[1])])
    index = np.rint(np.linalg.inv(mine_image.affine) @ world)[:3].astype(int)
    inside = back.shape == mine.shape and all((index[k] >= 0).all() and (index[k] < mine.shape[k]).all()
                                              for k in range(3))
    check(inside and np.allclose(back[tuple(grid)], mine[tuple(index)].astype(np.float32), rtol=1e-6,
                                 equal_nan=True), 'dcm2niix reads the map\'s values where snrmap\'s NIfTI has them')
except FileNotFoundError as error:
    check(False, 'dcm2niix converted both: %s' % error)

# Run again: new UIDs, same study.
out2 = os.path.join(work, 'out2')
status, text = run(['consecutive', src, '--dicom', '--out', out2])
again = pydicom.dcmread(os.path.join(out2, 'dicom', 'snrMap.dcm'))
first_run = pydicom.dcmread(os.path.join(out, 'dicom', 'snrMap.dcm'))
check(status == 0 and again.SeriesInstanceUID != first_run.SeriesInstanceUID and
      again.SOPInstanceUID != first_run.SOPInstanceUID and again.StudyInstanceUID == STUDY['StudyInstanceUID'],
      'a second run makes a new series in the same study')
print('description (no PI): ' + again.SeriesDescription)

# A site's root, by option and by environment; a bad one is a usage error.
root = '1.2.826.0.1.3680043.10.999'
out3 = os.path.join(work, 'out3')
status, text = run(['consecutive', src, '--dicom', '--uid-root', root, '--out', out3])
ds = pydicom.dcmread(os.path.join(out3, 'dicom', 'snrMap.dcm'))
check(status == 0 and ds.SeriesInstanceUID.startswith(root + '.') and ds.SOPInstanceUID.startswith(root + '.')
      and len(ds.SOPInstanceUID) <= 64, '--uid-root: UIDs under the root ' + ds.SOPInstanceUID)
for bad in ('1.2.x', '1..2', '1.02', '1.' + '2' * 40, ''):
    status, text = run(['consecutive', src, '--dicom', '--uid-root', bad, '--out', os.path.join(work, 'bad')])
    check(status == 2 and not os.path.exists(os.path.join(work, 'bad')), 'root %r refused: %s' % (bad, text.strip().splitlines()[0]))
env = dict(os.environ, SNRMAP_UID_ROOT='1.2.3.04')
result = subprocess.run([SNRMAP, 'consecutive', src, '--dicom', '--out', os.path.join(work, 'bad')],
                        capture_output=True, text=True, env=env)
check(result.returncode == 2 and not os.path.exists(os.path.join(work, 'bad')),
      'a bad SNRMAP_UID_ROOT is refused before measuring')

# NIfTI inputs: identifiers of their own, a frame of reference of their own.
images = []
for k in range(2):
    data = (signal.T[:, :, None] + rng.normal(0, 10, (COLS, ROWS, 2))).astype(np.float32)
    path = os.path.join(work, 'image%d.nii' % (k + 1))
    nib.save(nib.Nifti1Image(data, np.diag([1.1, 0.9, 3.0, 1.0])), path)
    images.append(path)
out4 = os.path.join(work, 'out4')
status, text = run(['diffmap'] + images + ['--dicom', '--out', out4])
check(status == 0, 'diffmap of NIfTI files with --dicom: ' + text.strip())
ds = pydicom.dcmread(os.path.join(out4, 'dicom', 'snrMap.dcm'))
check(ds.PatientID.startswith('SNRMAP-') and str(ds.PatientName) == 'Unknown^no DICOM source'
      and ds.FrameOfReferenceUID not in (FOR_UID, '') and 'ReferencedSeriesSequence' not in ds,
      'NIfTI source: new patient, study and frame of reference, no references')
check(ds.SeriesDescription == 'SNR map, difference method', 'description: ' + ds.SeriesDescription)
errors, warnings = validator_errors(os.path.join(out4, 'dicom', 'snrMap.dcm'))
check(not errors, 'dciodvfy: no error in the map of a NIfTI source %s' % errors[:3])
all_warnings.update(warnings)

# A batch passes --dicom and --uid-root on; each run makes UIDs of its own.
manifest = os.path.join(work, 'weeks.csv')
with open(manifest, 'w') as f:
    f.write('label,method,input1\nfirst,consecutive,%s\nsecond,consecutive,%s\n' % (src, src))
batch_out = os.path.join(work, 'batch')
status, text = run(['batch', manifest, '--dicom', '--uid-root', root, '--jobs', '2', '--out', batch_out])
runs = [pydicom.dcmread(os.path.join(batch_out, label, 'dicom', 'snrMap.dcm')) for label in ('first', 'second')
        if os.path.exists(os.path.join(batch_out, label, 'dicom', 'snrMap.dcm'))]
check(status == 0 and len(runs) == 2 and runs[0].SOPInstanceUID != runs[1].SOPInstanceUID and
      all(r.SOPInstanceUID.startswith(root + '.') for r in runs), 'batch --dicom --uid-root: every row, UIDs apart')

print('dciodvfy warnings (distinct):')
for w in sorted(all_warnings):
    print('  ' + w)
shutil.rmtree(work)
print('failures %d' % failures)
sys.exit(1 if failures else 0)
