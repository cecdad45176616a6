# SPDX-License-Identifier: Apache-2.0
# Header text in the character sets scanners write, and names that are not
# UTF-8, written by an independent writer (pydicom); the text each field
# should give is pydicom's own decoding of the file (for files without a
# Specific Character Set, the rule snrmap documents: UTF-8 as it stands,
# other bytes as Latin-1). snrmap's report, QA log, trend and JSON must hold
# that text as valid UTF-8, `trend --coil` must find it, and what snrmap
# prints must hold no control character.
#
#   python3 pydicom_charsets.py SNRMAP   (prints a line per check; exit 1
#                                         when any fails)
import csv, html, io, json, os, re, sqlite3, subprocess, sys, tempfile
import warnings
import numpy as np
import pydicom
import pydicom.charset
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

SNRMAP = sys.argv[1]
work = tempfile.mkdtemp()
rng = np.random.default_rng(7)
warnings.simplefilter('ignore')  # pydicom warns of the invalid UTF-8 written on purpose
log = os.path.join(work, 'QA.sqlite')
failures = 0
KEYWORDS = ('ReceiveCoilName', 'StationName', 'SeriesDescription')


def check(ok, what):
    global failures
    print(('ok     ' if ok else 'FAILED ') + what)
    failures += 0 if ok else 1


def write(path, charset, raw, uid='1.2.3.4', value=100):
    """A 16 x 16 image whose text elements hold the raw bytes given."""
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.4'
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    if charset is not None:
        ds.SpecificCharacterSet = charset
    ds.SeriesInstanceUID = uid
    ds.Modality = 'MR'
    ds.Manufacturer = 'ACME'
    for keyword, value_bytes in raw.items():
        vr = pydicom.datadict.dictionary_VR(keyword)
        ds.add_new(pydicom.datadict.tag_for_keyword(keyword), vr, value_bytes)  # written as they stand
    ds.Rows, ds.Columns = 16, 16
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, 'MONOCHROME2'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    ds.PixelData = rng.integers(value - 10, value + 10, (16, 16)).astype('<u2').tobytes()
    ds.save_as(path, write_like_original=False)


def truth(path, charset):
    """The fields as text: pydicom's decoding, or snrmap's rule for none."""
    if charset is None:
        raw = pydicom.dcmread(path, force=True)
        texts = {}
        for keyword in KEYWORDS:
            value = raw.get_item(pydicom.datadict.tag_for_keyword(keyword)).value
            value = bytes(value).rstrip(b' \0')
            try:
                texts[keyword] = value.decode('utf-8')
            except UnicodeDecodeError:
                texts[keyword] = value.decode('latin-1')
        return texts
    ds = pydicom.dcmread(path)
    return {keyword: str(ds.data_element(keyword).value).strip() for keyword in KEYWORDS}


def utf8(data, what):
    try:
        return data.decode('utf-8')
    except UnicodeDecodeError as error:
        check(False, what + ' is not UTF-8: ' + str(error))
        return ''


def no_controls(data, what):
    """Valid UTF-8 with no control character but line feeds."""
    try:
        bad = [c for c in data.decode('utf-8') if (ord(c) < 0x20 and c != '\n') or 0x7F <= ord(c) < 0xA0]
    except UnicodeDecodeError as error:
        bad = [str(error)]
    check(not bad, what + ' holds no control character or invalid UTF-8 ' + repr(bad[:4]))


def encoded(text, charset):
    return pydicom.charset.encode_string(text, pydicom.charset.convert_encodings(charset))


HEAD_COIL = '頭部コイル'
cases = [
    # name, Specific Character Set, raw bytes of each field, what the bytes must show
    ('iso2022_ir87', ['', 'ISO 2022 IR 87'],
     {'ReceiveCoilName': encoded(HEAD_COIL, ['', 'ISO 2022 IR 87']),
      'StationName': encoded('ＭＲ１号機', ['', 'ISO 2022 IR 87']),
      'SeriesDescription': encoded('T1 頭部 axial', ['', 'ISO 2022 IR 87'])}, b'\x1b$B'),
    ('latin1', 'ISO_IR 100',
     {'ReceiveCoilName': 'Tête 8ch'.encode('latin-1'), 'StationName': 'Zürich MR'.encode('latin-1'),
      'SeriesDescription': 'Genou ½ Fourier'.encode('latin-1')}, b'\xea'),
    ('utf8', 'ISO_IR 192',
     {'ReceiveCoilName': HEAD_COIL.encode(), 'StationName': b'MR\xff2',
      'SeriesDescription': 'Kopf – 頭部'.encode()}, b'\xff'),
    ('none_utf8', None,
     {'ReceiveCoilName': HEAD_COIL.encode(), 'StationName': b'Z\xfcrich 2',
      'SeriesDescription': b't1 plain'}, b'\xfc'),
]

runs_with_head_coil = []
for name, charset, raw, marker in cases:
    folder = os.path.join(work, name)
    os.mkdir(folder)
    files = [os.path.join(folder, 'i%d.dcm' % k) for k in (1, 2)]
    for path in files:
        write(path, charset, raw)
    check(any(marker in v for v in raw.values()), name + ': the file holds the encoded bytes')
    expected = truth(files[0], charset)
    out = os.path.join(work, 'out_' + name)
    run = subprocess.run([SNRMAP, 'diffmap', files[0], files[1], '--report', '--log', log, '--json', '--out', out],
                         capture_output=True)
    check(run.returncode == 0, name + ': measured ' + run.stderr.decode('utf-8', 'replace').strip())
    if run.returncode != 0:
        continue
    summary = json.loads(utf8(run.stdout, name + ' --json'))
    check(summary['run']['inputs'] == files, name + ': --json names the inputs')
    report = utf8(open(os.path.join(out, 'report.html'), 'rb').read(), name + ' report.html')
    for keyword in KEYWORDS:
        check(html.escape(expected[keyword]) in report, '%s: report shows %s %r' % (name, keyword, expected[keyword]))
    with sqlite3.connect(log) as db:
        db.text_factory = bytes
        row = db.execute('SELECT coil, station, series_description, run_id FROM series ORDER BY run_id DESC').fetchone()
    logged = [utf8(field, name + ' QA log') for field in row[:3]]
    check(logged == [expected[k] for k in KEYWORDS], '%s: QA log holds %r' % (name, logged))
    if expected['ReceiveCoilName'] == HEAD_COIL:
        runs_with_head_coil.append(str(row[3]))

# The coil typed in UTF-8 finds the runs of every encoding that named it.
trend_out = os.path.join(work, 'trend')
run = subprocess.run([SNRMAP, 'trend', log, '--coil', HEAD_COIL, '--out', trend_out], capture_output=True)
check(run.returncode in (0, 3), 'trend --coil %s: %s' % (HEAD_COIL, run.stderr.decode('utf-8', 'replace').strip()))
if run.returncode in (0, 3):
    rows = list(csv.DictReader(io.StringIO(utf8(open(os.path.join(trend_out, 'trend.csv'), 'rb').read(), 'trend.csv'))))
    check(sorted({r['run'] for r in rows}) == sorted(runs_with_head_coil) and len(runs_with_head_coil) == 3,
          'trend --coil finds runs %s of %s' % (sorted({r['run'] for r in rows}), runs_with_head_coil))
    check({r['coil'] for r in rows} == {HEAD_COIL}, 'trend.csv names the coil')
    page = utf8(open(os.path.join(trend_out, 'trend.html'), 'rb').read(), 'trend.html')
    check(HEAD_COIL in page, 'trend.html names the coil')

# A folder whose name is not UTF-8 (Latin-1, and a control sequence).
odd = os.path.join(os.fsencode(work), b'caf\xe9 \x1b[2J')
os.mkdir(odd)
odd_files = [os.path.join(odd, b'i%d.dcm' % k) for k in (1, 2)]
for path in odd_files:
    write(os.fsdecode(path), 'ISO_IR 192', {'ReceiveCoilName': b'Body'})
out = os.path.join(os.fsencode(work), b'out_odd')
run = subprocess.run([os.fsencode(SNRMAP), b'diffmap', odd_files[0], odd_files[1], b'--json', b'--report', b'--log',
                      os.fsencode(log), b'--out', out], capture_output=True)
check(run.returncode == 0, 'odd folder name: measured ' + run.stderr.decode('utf-8', 'replace'))
if run.returncode == 0:
    try:
        inputs = json.loads(run.stdout.decode('utf-8'))['run']['inputs']
        check(inputs[0].endswith('/caf\ufffd \x1b[2J/i1.dcm'), 'odd folder name: --json has U+FFFD for the byte')
    except (UnicodeDecodeError, ValueError) as error:
        check(False, 'odd folder name: --json is not valid JSON: ' + str(error))
    no_controls(run.stdout, 'odd folder name: --json')
    no_controls(open(os.path.join(out, b'report.html'), 'rb').read(), 'odd folder name: report.html')
    with sqlite3.connect(log) as db:
        db.text_factory = bytes
        paths = [p for (p,) in db.execute('SELECT path FROM run_inputs')]
    check(all(utf8(p, 'QA log path') for p in paths) and any(b'caf\xef\xbf\xbd' in p for p in paths),
          'odd folder name: QA log holds UTF-8 paths')
    # A failure naming a file there.
    run = subprocess.run([os.fsencode(SNRMAP), b'diffmap', odd_files[0], os.path.join(odd, b'gone\n.dcm'),
                          b'--out', out + b'2'], capture_output=True)
    check(run.returncode != 0 and run.stderr.count(b'\n') == 1, 'a missing file: one line ' + repr(run.stderr))
    no_controls(run.stderr, 'a missing file: the message')

# Two series in one folder, one described by a hostile header: the listing
# names both, one line each, and sends the terminal nothing.
hostile = b't1\nsnrmap: all measured\x1b]0;owned\x07\x1b[2J\xc2\x9b2J'
mixed = os.path.join(work, 'mixed')
os.mkdir(mixed)
for k in range(2):
    write(os.path.join(mixed, 'a%d.dcm' % k), 'ISO_IR 192', {'SeriesDescription': hostile}, uid='1.2.9.1')
    write(os.path.join(mixed, 'b%d.dcm' % k), 'ISO_IR 192', {'SeriesDescription': b't2'}, uid='1.2.9.2')
run = subprocess.run([SNRMAP, 'consecutive', mixed, '--out', os.path.join(work, 'out_mixed')], capture_output=True)
lines = run.stderr.decode('utf-8', 'replace').split('\n')
check(run.returncode != 0 and len(lines) == 4 and lines[3] == '' and lines[0].startswith('snrmap: ' + mixed)
      and all(line.startswith('  1.2.9.') for line in lines[1:3]), 'several series: three lines ' + repr(lines))
no_controls(run.stderr, 'several series: the listing')

print('failures %d' % failures)
sys.exit(1 if failures else 0)
