// SPDX-License-Identifier: Apache-2.0
#include "volume.h"

#include <nifti2_io.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace phantom {

namespace {

// The cross product of the row and column directions: {1, 0, 0, 0, 1, 0} gives {0, 0, 1}. It has
// length 1 only if the two are perpendicular unit vectors, and the slice distances below rely on
// that.
std::array<double, 3> normalOf(const std::array<double, 6>& o) {
  return {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5], o[0] * o[4] - o[1] * o[3]};
}

}  // namespace

// Slice 0 lies at origin; with a spacing of 5 mm slice 2 lies 10 mm further along the normal.
// writeRepeatedNifti steps along the same normal, so both formats place the slices alike.
Point VolumePlacement::sliceOrigin(int slice) const {
  const std::array<double, 3> normal = normalOf(orientation);
  return {origin[0] + normal[0] * sliceSpacing * slice, origin[1] + normal[1] * sliceSpacing * slice,
          origin[2] + normal[2] * sliceSpacing * slice};
}

// Fills signal and sigma slice after slice, row after row, the order that noisyVolume keeps and
// both writers cut or copy by.
VolumeTruth diskVolume(int rows, int columns, int slices, double signal, double sigma, double peakGFactor) {
  VolumeTruth truth{rows, columns, slices, {}, {}};
  const double centreR = rows / 2.0;
  const double centreC = columns / 2.0;
  const double radius = 0.42 * std::min(rows, columns);
  for (int s = 0; s < slices; ++s) {
    // The distance from the middle slice as a share of the volume: with 5 slices the first gives 2
    // / 5 = 0.4, so its disk has 0.8 of the full radius. A single slice keeps the full one.
    const double away = slices > 1 ? std::fabs(s - (slices - 1) / 2.0) / slices : 0.0;
    const double sliceRadius = radius * (1.0 - 0.5 * away);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        const double dr = (r - centreR) / sliceRadius;
        const double dc = (c - centreC) / sliceRadius;
        truth.signal.push_back(dr * dr + dc * dc <= 1.0 ? signal : 0.0);
        // Distances are in units of the slice's disk radius, so g is the peak at the centre and
        // has nearly fallen to 1 at the rim: a peak of 1.4 leaves 1 + 0.4 * exp(-2) = 1.05 there.
        const double g = 1.0 + (peakGFactor - 1.0) * std::exp(-(dr * dr + dc * dc) * 2.0);
        // A peak of 1 or less means uniform noise.
        truth.sigma.push_back(sigma * (peakGFactor > 1.0 ? g : 1.0));
      }
    }
  }
  return truth;
}

std::vector<std::int16_t> noisyVolume(const VolumeTruth& truth, bool magnitude, Gaussian& noise) {
  std::vector<std::int16_t> samples(truth.signal.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    double value = truth.signal[i] + truth.sigma[i] * noise.next();
    // The real part is drawn in the statement before, which fixes the order of the two draws and
    // so the result for a seed.
    if (magnitude) value = std::hypot(value, truth.sigma[i] * noise.next());
    // The limits come before the cast because converting a double outside the 16-bit range is
    // undefined. Halves round to the even neighbour in the default rounding mode, 2.5 to 2.
    samples[i] = static_cast<std::int16_t>(std::clamp(std::nearbyint(value), -32768.0, 32767.0));
  }
  return samples;
}

// Writes one classic file per slice and repetition into folder, which must exist. One generator
// runs through all repetitions, so their noise differs; the same truth, seed and magnitude give
// the same samples here as in writeRepeatedNifti.
void writeRepeatedSeries(const std::string& folder, const VolumeTruth& truth, const VolumePlacement& placement,
                         int repetitions, bool magnitude, std::uint64_t seed, const std::string& seriesUid) {
  Gaussian noise(seed);
  const std::size_t planeCells = static_cast<std::size_t>(truth.rows) * static_cast<std::size_t>(truth.columns);
  for (int t = 0; t < repetitions; ++t) {
    const std::vector<std::int16_t> volume = noisyVolume(truth, magnitude, noise);
    for (int s = 0; s < truth.slices; ++s) {
      DicomImage image;
      image.rows = truth.rows;
      image.columns = truth.columns;
      image.samples.assign(volume.begin() + static_cast<std::ptrdiff_t>(s * planeCells),
                           volume.begin() + static_cast<std::ptrdiff_t>((s + 1) * planeCells));
      image.position = placement.sliceOrigin(s);
      image.orientation = placement.orientation;
      image.pixelSpacing = placement.pixelSpacing;
      image.sliceThickness = placement.sliceSpacing;
      image.seriesUid = seriesUid;
      // Runs on through slices and then repetitions: with 10 slices, slice 3 of repetition 2 is 1
      // + 20 + 3 = 24.
      image.instanceNumber = 1 + t * truth.slices + s;
      image.acquisitionNumber = 1 + t;
      // Each series at an hour of its own (from its seed): two series are
      // two acquisitions.
      char time[32];
      // The hour lies between 8 and 19, the repetition counts seconds and the slice is the
      // fraction: seed 2002, repetition 65 and slice 3 give "180105.003".
      std::snprintf(time, sizeof time, "%02d%02d%02d.%03d", static_cast<int>(8 + seed % 12), t / 60, t % 60, s);
      image.acquisitionTime = time;
      // Names in an order of their own: a scanner's export numbers files by
      // anything but the acquisition.
      char name[32];
      // 7919 and 99991 have no common factor, so names stay distinct while instance numbers are
      // below 99991. Instance 1 becomes IM07919, 2 becomes IM15838 and 13 wraps round to IM02956.
      std::snprintf(name, sizeof name, "/IM%05d.dcm", (image.instanceNumber * 7919) % 99991);
      writeDicom(folder + name, image);
    }
  }
}

void writeRepeatedNifti(const std::string& path, const VolumeTruth& truth, const VolumePlacement& placement,
                        int repetitions, bool magnitude, std::uint64_t seed) {
  // The first entry is the number of dimensions. Columns come next because NIfTI's first index
  // runs fastest, which is the order of the samples, so each volume can be copied as it is.
  const int64_t dims[8] = {4, truth.columns, truth.rows, truth.slices, repetitions, 1, 1, 1};
  std::unique_ptr<nifti_image, decltype(&nifti_image_free)> image(nifti_make_new_nim(dims, DT_INT16, 1),
                                                                  nifti_image_free);
  if (!image) throw std::runtime_error("cannot make a NIfTI image");
  Gaussian noise(seed);
  auto* data = static_cast<std::int16_t*>(image->data);
  for (int t = 0; t < repetitions; ++t) {
    const std::vector<std::int16_t> volume = noisyVolume(truth, magnitude, noise);
    std::copy(volume.begin(), volume.end(),
              data + static_cast<std::ptrdiff_t>(t) * static_cast<std::ptrdiff_t>(volume.size()));
  }
  // Voxel (column, row, slice) to DICOM's patient space, then to RAS.
  const std::array<double, 3> normal = normalOf(placement.orientation);
  const auto& o = placement.orientation;
  nifti_dmat44 lps{};
  for (int i = 0; i < 3; ++i) {
    // Stepping to the next column moves along a row, so the row direction takes the spacing
    // between columns, which is the second entry. Exchanging the two would distort pixels that are
    // not square.
    lps.m[i][0] = o[static_cast<std::size_t>(i)] * placement.pixelSpacing[1];
    lps.m[i][1] = o[static_cast<std::size_t>(3 + i)] * placement.pixelSpacing[0];
    lps.m[i][2] = normal[static_cast<std::size_t>(i)] * placement.sliceSpacing;
    lps.m[i][3] = placement.origin[static_cast<std::size_t>(i)];
  }
  lps.m[3][3] = 1.0;
  nifti_dmat44 ras = lps;
  // DICOM's x and y grow to the left and to the back, NIfTI's to the right and to the front. All
  // four columns change sign, the offset too: an origin at x = -120 becomes 120.
  for (int c = 0; c < 4; ++c) {
    ras.m[0][c] = -ras.m[0][c];
    ras.m[1][c] = -ras.m[1][c];
  }
  image->sform_code = NIFTI_XFORM_SCANNER_ANAT;
  image->sto_xyz = ras;
  image->qform_code = NIFTI_XFORM_SCANNER_ANAT;
  // Derives the quaternion form from the same matrix as the sform, so that readers of either find
  // the same place.
  nifti_dmat44_to_quatern(ras, &image->quatern_b, &image->quatern_c, &image->quatern_d, &image->qoffset_x,
                          &image->qoffset_y, &image->qoffset_z, &image->dx, &image->dy, &image->dz, &image->qfac);
  // The library holds the spacing in pixdim as well as in dx, dy and dz, and the two must agree;
  // pixdim[0] carries qfac, the handedness of the axes.
  image->pixdim[1] = image->dx;
  image->pixdim[2] = image->dy;
  image->pixdim[3] = image->dz;
  image->pixdim[0] = image->qfac;
  image->xyz_units = NIFTI_UNITS_MM;
  image->nifti_type = NIFTI_FTYPE_NIFTI1_1;
  // The 0 skips the check for an existing file, so one at path is replaced.
  if (nifti_set_filenames(image.get(), path.c_str(), 0, 1) != 0) throw std::runtime_error("bad NIfTI name " + path);
  nifti_image_write(image.get());
  // nifti_image_write returns no status, so the missing file is what shows the failure.
  if (!std::filesystem::exists(path)) throw std::runtime_error("cannot write " + path);
}

}  // namespace phantom
