// SPDX-License-Identifier: Apache-2.0
// The acquisition parameters, the scanner's serial number and the coil read
// from real DICOM headers (pydicom's test files, and files written here in
// the forms scanners write them: classic, Siemens' private coil element in
// implicit VR, an enhanced multi-frame file with its functional groups),
// each checked against what pydicom reads from the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "input/image_reader.h"
#include "support/python.h"
#include "support/test_files.h"

namespace input {
namespace {

using test_support::TempDir;

// Writes the files into folder and prints, for each file given, what
// pydicom reads: one line "path<TAB>field=value<TAB>...", empty values for
// what the header lacks.
const char* kScript = R"py(
import sys, pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian, ImplicitVRLittleEndian, generate_uid

folder = sys.argv[1]

def base(syntax, sop='1.2.840.10008.5.1.4.1.1.4', rows=8, columns=6, frames=None):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = sop
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = syntax
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = sop
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = 'MR'
    ds.SeriesInstanceUID = generate_uid()
    ds.Rows, ds.Columns = rows, columns
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    count = frames or 1
    if frames:
        ds.NumberOfFrames = frames
    ds.PixelData = bytes(2 * rows * columns * count)
    ds.is_little_endian = True
    ds.is_implicit_VR = syntax == ImplicitVRLittleEndian
    return ds

def save(ds, name):
    path = folder + '/' + name
    ds.save_as(path, write_like_original=False)
    return path

written = []

# Classic, every parameter in the standard elements, Receive Coil Name.
ds = base(ExplicitVRLittleEndian)
ds.RepetitionTime, ds.EchoTime, ds.FlipAngle = '500', '15.5', '90'
ds.PixelBandwidth, ds.NumberOfAverages, ds.SliceThickness = '130.2', '2', '5'
ds.PixelSpacing = ['0.9375', '1.25']
ds.AcquisitionMatrix = [0, 256, 192, 0]
ds.InPlanePhaseEncodingDirection = 'ROW'
ds.NumberOfPhaseEncodingSteps = '144'
ds.ReceiveCoilName = 'HEAD_32'
ds.DeviceSerialNumber = '41234'
ds.add_new(0x00189069, 'FD', 2.0)
# A private coil element that the standard one outranks.
block = ds.private_block(0x0051, 'SIEMENS MR HEADER', create=True)
block.add_new(0x0F, 'LO', 'NOT_THIS')
written.append(save(ds, 'classic.dcm'))

# Siemens, implicit VR: the coil only in the private header, the
# acceleration as its mode text; another creator reserves the first block.
ds = base(ImplicitVRLittleEndian)
ds.RepetitionTime, ds.EchoTime, ds.FlipAngle = '3000', '30', '70'
ds.PixelSpacing = ['2', '2']
ds.AcquisitionMatrix = [128, 0, 0, 96]
ds.InPlanePhaseEncodingDirection = 'COL'
ds.DeviceSerialNumber = '166077'
other = ds.private_block(0x0051, 'ANOTHER VENDOR', create=True)
other.add_new(0x0F, 'LO', 'NOT_A_COIL')
block = ds.private_block(0x0051, 'SIEMENS MR HEADER', create=True)
block.add_new(0x0F, 'LO', 'HE1-4;NE1,2')
block.add_new(0x11, 'LO', 'p2')
written.append(save(ds, 'siemens_private.dcm'))

# Enhanced MR: the parameters in the functional groups, the echo per
# frame, the coil as the elements in use.
ds = base(ExplicitVRLittleEndian, sop='1.2.840.10008.5.1.4.1.1.4.1', rows=4, columns=4, frames=2)
ds.PixelBandwidth = '250'
ds.DeviceSerialNumber = 'XA-7'
def item(**values):
    it = Dataset()
    for key, value in values.items():
        setattr(it, key, value)
    return it
timing = item(RepetitionTime=8.5, FlipAngle=12)
coils = [item(MultiCoilElementName='H1', MultiCoilElementUsed='YES'),
         item(MultiCoilElementName='H2', MultiCoilElementUsed='NO'),
         item(MultiCoilElementName='H3', MultiCoilElementUsed='YES')]
receive = item(MultiCoilDefinitionSequence=Sequence(coils))
shared = item(MRTimingAndRelatedParametersSequence=Sequence([timing]),
              MRAveragesSequence=Sequence([item(NumberOfAverages=3)]),
              MRModifierSequence=Sequence([item(ParallelReductionFactorInPlane=3)]),
              MRFOVGeometrySequence=Sequence([item(InPlanePhaseEncodingDirection='COL',
                                                   MRAcquisitionFrequencyEncodingSteps=256,
                                                   MRAcquisitionPhaseEncodingStepsInPlane=128)]),
              MRReceiveCoilSequence=Sequence([receive]),
              PixelMeasuresSequence=Sequence([item(PixelSpacing=['1.2', '0.8'], SliceThickness='3')]))
ds.SharedFunctionalGroupsSequence = Sequence([shared])
ds.PerFrameFunctionalGroupsSequence = Sequence(
    [item(MREchoSequence=Sequence([item(EffectiveEchoTime=echo)])) for echo in (4.2, 9.8)])
written.append(save(ds, 'enhanced.dcm'))

def groups(ds, macro):
    for name in ('PerFrameFunctionalGroupsSequence', 'SharedFunctionalGroupsSequence'):
        if name in ds and macro in ds[name][0]:
            return ds[name][0][macro][0]
    return None

def value(ds, macro, keyword):
    group = groups(ds, macro) if macro else None
    if group is not None and keyword in group:
        return group[keyword].value
    return ds.get(keyword)

def private(ds, element):
    try:
        return ds.private_block(0x0051, 'SIEMENS MR HEADER')[element].value
    except KeyError:
        return None

def number(v):
    if v is None or v == '':
        return ''
    v = float(v[0] if isinstance(v, (list, pydicom.multival.MultiValue)) else v)
    return '%.6g' % v

for path in written + sys.argv[2:]:
    ds = pydicom.dcmread(path)
    fields = {}
    fields['tr'] = number(value(ds, 'MRTimingAndRelatedParametersSequence', 'RepetitionTime'))
    echo = groups(ds, 'MREchoSequence')
    fields['te'] = number(echo.EffectiveEchoTime if echo is not None else ds.get('EchoTime'))
    fields['flip'] = number(value(ds, 'MRTimingAndRelatedParametersSequence', 'FlipAngle'))
    fields['bandwidth'] = number(ds.get('PixelBandwidth'))
    fields['averages'] = number(value(ds, 'MRAveragesSequence', 'NumberOfAverages'))
    fields['thickness'] = number(value(ds, 'PixelMeasuresSequence', 'SliceThickness'))
    factor = value(ds, 'MRModifierSequence', 'ParallelReductionFactorInPlane')
    mode = private(ds, 0x11)
    fields['parallel'] = number(factor if factor is not None else (mode[1:] if mode else None))
    spacing = value(ds, 'PixelMeasuresSequence', 'PixelSpacing')
    fields['fov_rows'] = number(ds.Rows * float(spacing[0])) if spacing else ''
    fields['fov_columns'] = number(ds.Columns * float(spacing[1])) if spacing else ''
    direction = value(ds, 'MRFOVGeometrySequence', 'InPlanePhaseEncodingDirection') or ''
    fields['direction'] = direction
    matrix = ds.get('AcquisitionMatrix')
    geometry = groups(ds, 'MRFOVGeometrySequence')
    if matrix:
        rows, columns, phase = max(matrix[0], matrix[2]), max(matrix[1], matrix[3]), max(matrix[2], matrix[3])
    elif geometry is not None:
        f, p = geometry.MRAcquisitionFrequencyEncodingSteps, geometry.MRAcquisitionPhaseEncodingStepsInPlane
        rows, columns, phase = (p, f, p) if direction == 'ROW' else (f, p, p)
    else:
        rows = columns = phase = None
    fields['matrix'] = '%dx%d' % (rows, columns) if rows else ''
    fields['phase_steps'] = number(ds.get('NumberOfPhaseEncodingSteps') or phase)
    fields['serial'] = ds.get('DeviceSerialNumber', '')
    coil = ds.get('ReceiveCoilName') or private(ds, 0x0F)
    receive = groups(ds, 'MRReceiveCoilSequence')
    if not coil and receive is not None:
        coil = receive.get('ReceiveCoilName') or '+'.join(
            c.MultiCoilElementName for c in receive.get('MultiCoilDefinitionSequence', [])
            if c.get('MultiCoilElementUsed') != 'NO')
    fields['coil'] = coil or ''
    print(path + ''.join('\t%s=%s' % item for item in fields.items()))
)py";

// Formats a reading for comparison as text. An unset optional gives the empty string, which is
// also what the script prints for a field the header lacks, so "absent" on both sides compares
// equal and a reading of 0 ("0") stays distinct from it. The format has to stay the same as in the
// script's own number(): six significant digits hide the last-bit noise of products such as 4 *
// 1.2, which both sides print as 4.8.
std::string number(const std::optional<double>& value) {
  if (!value) return "";
  // Six significant digits with sign, point and exponent take at most 13 characters for a double,
  // so the text is never cut.
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", *value);
  return text;
}

// Our reading of a file, in the fields the script prints.
std::map<std::string, std::string> ours(const std::string& path) {
  const Image image = readImage(path);
  // A reference into the local image, valid until the function returns; the map holds its own
  // strings, so nothing in the result points back to it.
  const Acquisition& a = image.identity.acquisition;
  // The matrix is given only when both of its sizes are known, since the script leaves it empty as
  // a whole too. Its sizes go through std::to_string, which prints integers bare, as Python's %d
  // does; a floating-point type there would add six decimals and no longer match "192x256".
  return {{"tr", number(a.repetitionTimeMs)},
          {"te", number(a.echoTimeMs)},
          {"flip", number(a.flipAngleDeg)},
          {"bandwidth", number(a.pixelBandwidthHzPerPixel)},
          {"averages", number(a.averages)},
          {"thickness", number(a.sliceThicknessMm)},
          {"parallel", number(a.parallelFactor)},
          {"fov_rows", number(a.fovRowsMm)},
          {"fov_columns", number(a.fovColumnsMm)},
          {"direction", a.phaseEncodingDirection},
          {"matrix", a.acquisitionRows && a.acquisitionColumns
                         ? std::to_string(*a.acquisitionRows) + "x" + std::to_string(*a.acquisitionColumns)
                         : ""},
          {"phase_steps", number(a.phaseEncodingSteps)},
          {"serial", image.identity.serialNumber},
          {"coil", image.identity.coil}};
}

// Runs the script once, which writes three files and prints a line of fields for each of these and
// for each further path it is given. Each line is then parsed and the same path is read with
// ours(). Two comparisons follow: with pydicom's values for every file, and with the hand-written
// values in known for the three written ones.
TEST(AcquisitionTest, ParametersAndCoilAreWhatPydicomReadsFromTheSameHeader) {
  const std::string python = test_support::pythonWith("pydicom");
  // Skipping returns from the test at once, so the code below can rely on a usable interpreter.
  if (python.empty()) GTEST_SKIP() << "no Python 3 with pydicom";
  const std::string pydicomFiles = test_support::pydicomTestFiles();
  TempDir dir;
  // The script takes its input from sys.argv, so a prelude assigns that list before the script's
  // text follows. Entry 0 is a placeholder for the program name, entry 1 the folder to write into,
  // and entries from 2 on are extra files to read. The prelude needs its own import of sys because
  // it runs before the script's.
  std::string script = std::string("import sys\nsys.argv = ['', '") + dir.path().string() + "'";
  // MR headers in several encodings and compressions.
  for (const char* name : {"MR_small.dcm", "MR_small_implicit.dcm", "MR_small_bigendian.dcm", "MR_small_RLE.dcm",
                           "MR_small_jpeg_ls_lossless.dcm", "MR_small_jp2klossless.dcm"}) {
    // Without pydicom's test files the list stays at the folder alone and the test still covers
    // the three written files. Once a path is listed the file must exist: dcmread raises on a
    // missing one, and the script then ends with a non-zero status.
    if (!pydicomFiles.empty()) script += ", '" + pydicomFiles + "/" + name + "'";
  }
  // Closes the list and ends the line, so that the assignment is complete when the script's first
  // statement starts.
  script += "]\n";
  std::string output;
  // Everything below parses this output, so a failed run stops the test here and shows what was
  // captured.
  ASSERT_EQ(test_support::runPython(python, script + kScript, &output), 0) << output;

  // The written files' own values, so that a reading both sides get wrong
  // alike shows too.
  const std::map<std::string, std::map<std::string, std::string>> known = {
      {"classic.dcm",
       {{"tr", "500"},
        {"te", "15.5"},
        {"flip", "90"},
        {"bandwidth", "130.2"},
        {"averages", "2"},
        {"thickness", "5"},
        {"parallel", "2"},
        {"fov_rows", "7.5"},
        {"fov_columns", "7.5"},
        {"direction", "ROW"},
        {"matrix", "192x256"},
        {"phase_steps", "144"},
        {"serial", "41234"},
        {"coil", "HEAD_32"}}},
      {"siemens_private.dcm",
       {{"parallel", "2"}, {"matrix", "128x96"}, {"phase_steps", "96"}, {"coil", "HE1-4;NE1,2"}}},
      {"enhanced.dcm",
       {{"tr", "8.5"},
        {"te", "4.2"},
        {"flip", "12"},
        {"averages", "3"},
        {"thickness", "3"},
        {"parallel", "3"},
        {"fov_rows", "4.8"},
        {"fov_columns", "3.2"},
        {"matrix", "256x128"},
        {"phase_steps", "128"},
        {"serial", "XA-7"},
        {"coil", "H1+H3"}}},
  };
  std::istringstream lines(output);
  std::string line;
  int files = 0;
  // One line per file, in the order the script read them: the written files first, then the extra
  // ones.
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string path;
    // The path is the first column and carries no "name=" part, so it has to be taken off before
    // the loop splits the rest.
    std::getline(fields, path, '\t');
    SCOPED_TRACE(path);
    std::map<std::string, std::string> truth;
    // A field with an empty value still arrives as "coil=", so it gets an entry with an empty
    // string and counts towards the total checked below.
    for (std::string field; std::getline(fields, field, '\t');) {
      const auto equals = field.find('=');
      // Splits at the first equals sign, so a value that contains one stays whole. For
      // "fov_rows=7.5" the sign is at index 8: the name is the first 8 characters and the value
      // starts at 9.
      truth[field.substr(0, equals)] = field.substr(equals + 1);
    }
    // The script prints all 14 fields for each file, empty or not. A line that is something else,
    // such as a message without tabs, gives a different count and stops the test before its text
    // is taken for a path.
    ASSERT_EQ(truth.size(), 14u) << line;
    const std::map<std::string, std::string> read = ours(path);
    // The loop runs over pydicom's fields, and at() throws if ours() lacks one, so a missing key
    // fails the test instead of passing as an empty value. EXPECT lets the remaining fields be
    // compared after a mismatch.
    for (const auto& [name, value] : truth) EXPECT_EQ(read.at(name), value) << name;
    // The known values are keyed by bare file name, because the folder differs from run to run.
    // The files from pydicom's own set have no entry and are checked against pydicom alone.
    const auto own = known.find(std::filesystem::path(path).filename().string());
    if (own != known.end()) {
      // Only the fields listed for the file are checked here. In enhanced.dcm, for example, 4 rows
      // at 1.2 give 4.8 and 4 columns at 0.8 give 3.2, so swapped axes would show, and the echo
      // time is the first frame's 4.2, not 9.8.
      for (const auto& [name, value] : own->second) EXPECT_EQ(read.at(name), value) << name;
    }
    ++files;
  }
  // The three written files are always listed. Without this check an empty output would skip the
  // loop and pass with nothing compared.
  EXPECT_GE(files, 3);
}

}  // namespace
}  // namespace input
