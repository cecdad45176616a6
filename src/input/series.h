// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/samples.h"
#include "image.h"

// Series as the command line measures them: a volume (slices of one plane
// size), or the same volume acquired again and again.
namespace input {

// The shape of a volume and where its voxels lie: the affine takes (column,
// row, slice) to the patient, in the coordinates of PlaneGeometry. None when
// the files carry no geometry (files without a header, DICOM without
// position and orientation, NIfTI with neither qform nor sform).
struct VolumeGeometry {
  int columns = 0;
  int rows = 0;
  int slices = 0;
  std::optional<Affine> affine;
  // The NIfTI code of the space the affine leads to: the scanner's (1) for
  // DICOM, the file's own for a NIfTI input.
  int xformCode = 1;

  std::size_t cells() const {
    return static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) * static_cast<std::size_t>(slices);
  }
  bool operator==(const VolumeGeometry&) const = default;
};

struct Volume {
  VolumeGeometry geometry;
  snr::Samples values;  // slice after slice, row after row
  Identity identity;
  DicomIdentity dicom;                        // of the first file, with the sources of every slice
  FrameKind kind;                             // what its frames are images of
  std::vector<snr::messages::Text> warnings;  // what the caller should tell the user
};

struct RepeatedSeries {
  VolumeGeometry geometry;
  // The repetitions in the order of acquisition, either in memory (from a
  // NIfTI file or files of several frames)...
  std::vector<snr::Samples> repetitions;
  // ...or, for files of one frame each and files whose frames can be read
  // one by one (pixel_place.h), as the files that hold them, read when a
  // repetition is asked for: files[r][s] holds slice s of repetition r, as
  // its frame frames[r][s] (from 0). A long series then needs no memory for
  // its images, and a file of many frames no more than a few of them.
  std::vector<std::vector<std::string>> files;
  std::vector<std::vector<int>> frames;
  // Where the header pass found the pixels of each of those files (the same
  // shape as files; none for a file of one frame read whole each time).
  // shape as files; none for a file read whole each time), shared by the
  // repetitions of a file of several frames.
  std::vector<std::vector<std::shared_ptr<const PixelPlace>>> places;
  Identity identity;
  DicomIdentity dicom;  // of the first file, with the sources of every slice
  FrameKind kind;       // what its frames are images of
  std::vector<snr::messages::Text> warnings;

  int count() const { return static_cast<int>(files.empty() ? repetitions.size() : files.size()); }
};

// The values of repetition r, slice after slice: those in memory, or read
// from its files now. Raises what reading raises, and ImageError, naming the
// file, for one that no longer holds one frame of the series' size.
snr::Samples readRepetition(const RepeatedSeries& series, int r);

// The repetitions of one volume, from:
// - a folder of the files of one series (one frame or more each): the frames
//   are grouped by their position along the slice normal into slices, each
//   slice's frames put in the order of acquisition, and the n-th frame of
//   every slice makes repetition n; frames without a position are all
//   repetitions of one slice;
// - one DICOM file of several frames, grouped the same way;
// - a NIfTI file (".nii", ".nii.gz"), whose fourth axis holds the
//   repetitions.
// A folder of files of several series is refused with a list of them unless
// exactly one of them is among seriesUids. Frames of several kinds (two
// echoes, magnitude and phase, b-values or diffusion directions, plain and
// normalised reconstructions: frame_kind.h) are no repetitions of one
// another: such a series is refused with a list of its kinds unless
// selection takes exactly one of them. Two files of a folder that are one
// image (one SOP Instance UID) are refused. Raises snr::IoError and
// ImageError, naming the file or folder they are about.
// A folder of files of one frame each, and files of several frames that
// can be read frame by frame, are read from the headers only, the files
// named in files and read when a repetition is asked for: reading each file
// in each pass costs less than first touching the memory a series held
// whole would take, and needs none.
// The headers of a folder's files are read on at most headerThreads threads
// (0: on every processor the process may use).
RepeatedSeries loadRepeatedSeries(const std::string& path, const std::vector<std::string>& seriesUids = {},
                                  const FrameSelection& selection = {}, unsigned headerThreads = 0);

// One volume, from a DICOM file (its frames are the slices), a folder of the
// files of one series, or a 3D NIfTI file. Slices are ordered along the slice
// normal where the files give positions, else in the order of acquisition.
// Frames of several kinds are refused, or narrowed by selection, as
// loadRepeatedSeries does.
Volume loadVolume(const std::string& path, const std::vector<std::string>& seriesUids = {},
                  const FrameSelection& selection = {});

// The affine of a plane whose first pixel is at origin, with slices
// sliceStep apart.
Affine planeAffine(const PlaneGeometry& plane, const Vec3& origin, const Vec3& sliceStep);

}  // namespace input
