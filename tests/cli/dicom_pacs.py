# SPDX-License-Identifier: Apache-2.0
# A real archive takes snrmap's DICOM results: Debian's Orthanc is started
# here on free loopback ports with a storage folder of its own, the source
# series and the results are sent with DCMTK's storescu (-R: the contexts of
# the files' own SOP classes, which include the Parametric Map), and Orthanc's REST
# API must file the maps and the pictures under the source's patient and
# study. The server is stopped by its process id whatever happens.
#
#   python3 dicom_pacs.py SNRMAP    ("failures 0" at the end; "SKIPPED: why"
#                                    when Orthanc or storescu is not installed)
import json, os, shutil, socket, subprocess, sys, tempfile, time, urllib.request
import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

SNRMAP = sys.argv[1]
ORTHANC = '/usr/sbin/Orthanc'
for program in (ORTHANC, shutil.which('storescu') or '/usr/bin/storescu'):
    if not os.access(program, os.X_OK):
        print('SKIPPED: %s is not installed (scripts/install-deps.sh installs orthanc and dcmtk)' % program)
        sys.exit(0)

work = tempfile.mkdtemp()
failures = 0
rng = np.random.default_rng(7)


def check(ok, what):
    global failures
    print(('ok   ' if ok else 'FAIL ') + what)
    if not ok:
        failures += 1


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


# A series of 3 repetitions of one 16 x 16 slice.
src = os.path.join(work, 'src')
os.makedirs(src)
study_uid, series_uid = generate_uid(), generate_uid()
for r in range(3):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.4'
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
    ds.PatientName, ds.PatientID, ds.PatientBirthDate, ds.PatientSex = 'Phantom^PACS', 'PACS-1', '', 'O'
    ds.StudyInstanceUID, ds.StudyID, ds.StudyDate, ds.StudyTime = study_uid, '1', '20261216', '100000'
    ds.AccessionNumber, ds.ReferringPhysicianName = '', ''
    ds.Modality, ds.SeriesInstanceUID, ds.SeriesNumber, ds.InstanceNumber = 'MR', series_uid, 3, r + 1
    ds.FrameOfReferenceUID = generate_uid() if r == 0 else ds_first.FrameOfReferenceUID
    ds.ImageOrientationPatient, ds.ImagePositionPatient, ds.PixelSpacing = [1, 0, 0, 0, 1, 0], [0, 0, 0], [1, 1]
    ds.AcquisitionNumber = r + 1
    ds.Rows = ds.Columns = 16
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, 'MONOCHROME2'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    ds.PixelData = (500 + rng.normal(0, 10, (16, 16))).astype('<u2').tobytes()
    ds.save_as(os.path.join(src, '%d.dcm' % r), write_like_original=False)
    if r == 0:
        ds_first = ds
out = os.path.join(work, 'out')
result = subprocess.run([SNRMAP, 'consecutive', src, '--dicom', '--out', out], capture_output=True, text=True)
check(result.returncode == 0, 'snrmap --dicom ' + result.stderr.strip())

dicom_port, http_port = free_port(), free_port()
storage = os.path.join(work, 'orthanc-db')
config = os.path.join(work, 'orthanc.json')
with open(config, 'w') as f:
    json.dump({'Name': 'snrmap-test', 'StorageDirectory': storage, 'IndexDirectory': storage,
               'DicomAet': 'TESTPACS', 'DicomPort': dicom_port, 'HttpPort': http_port,
               'RemoteAccessAllowed': False, 'AuthenticationEnabled': False, 'HttpServerEnabled': True,
               'DicomServerEnabled': True, 'DicomCheckCalledAet': True, 'DicomAlwaysAllowStore': False,
               'DicomCheckModalityHost': True, 'DicomModalities': {'snrmap': ['SNRMAPTEST', '127.0.0.1', 104]},
               'Plugins': [], 'LuaScripts': [], 'StableAge': 1}, f)
log = open(os.path.join(work, 'orthanc.log'), 'w')
server = subprocess.Popen([ORTHANC, config], stdout=log, stderr=subprocess.STDOUT)
base = 'http://127.0.0.1:%d' % http_port


def get(path):
    with urllib.request.urlopen(base + path, timeout=10) as response:
        return json.load(response)


try:
    for _ in range(300):  # at most 30 s
        try:
            get('/system')
            break
        except OSError:
            if server.poll() is not None:
                break
            time.sleep(0.1)
    check(server.poll() is None, 'Orthanc runs on 127.0.0.1:%d (DICOM) and :%d (HTTP)' % (dicom_port, http_port))

    def store(folder, aet='SNRMAPTEST'):
        return subprocess.run(['storescu', '-aet', aet, '-aec', 'TESTPACS', '+sd', '+r', '-R', '-to', '20',
                               '127.0.0.1', str(dicom_port), folder], capture_output=True, text=True, timeout=120)

    sent = store(src)
    check(sent.returncode == 0, 'storescu sends the source series ' + sent.stderr.strip()[-300:])
    sent = store(os.path.join(out, 'dicom'))
    check(sent.returncode == 0, 'storescu sends the maps and pictures ' + sent.stderr.strip()[-300:])
    refused = store(src, 'STRANGER')
    # 3 source images, 4 maps and their 4 pictures; nothing from a stranger.
    check(len(get('/instances')) == 3 + 4 + 4, 'the archive holds every image sent, and nothing from an AE it '
          'does not know (%d instances)' % len(get('/instances')))

    patients = get('/patients')
    check(len(patients) == 1, 'one patient in the archive (%d)' % len(patients))
    patient = get('/patients/' + patients[0])
    check(patient['MainDicomTags'].get('PatientID') == 'PACS-1', 'the source\'s patient')
    check(len(patient['Studies']) == 1, 'one study: the maps are filed under the source\'s')
    study = get('/studies/' + patient['Studies'][0])
    check(study['MainDicomTags'].get('StudyInstanceUID') == study_uid, 'the source\'s study')
    series = get('/studies/%s/series' % patient['Studies'][0])
    kinds = sorted(s['MainDicomTags'].get('SeriesDescription', '') for s in series)
    print('series in the study: %s' % kinds)
    maps = [s for s in series if s['MainDicomTags'].get('SeriesInstanceUID') != series_uid]
    # snrmap consecutive without PI writes image, signal, noise and SNR maps.
    check(len(series) == 1 + 4 + 1, 'source, 4 map series and 1 picture series (%d series)' % len(series))
    check(all(s['MainDicomTags'].get('Modality') == 'MR' for s in maps), 'the results are MR series')
    pm = [s for s in maps if s['MainDicomTags'].get('SeriesDescription', '').startswith('SNR map')]
    check(len(pm) == 1 and len(pm[0]['Instances']) == 1, 'the SNR map is one instance in its series')
finally:
    server.terminate()
    try:
        server.wait(timeout=30)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()
    log.close()
if failures:
    print(open(os.path.join(work, 'orthanc.log')).read()[-3000:])
shutil.rmtree(work)
print('failures %d' % failures)
sys.exit(1 if failures else 0)
