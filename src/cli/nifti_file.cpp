#include "nifti_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>

#include <nifti2_io.h>

#include "common/errors.h"
#include "common/file_io.h"

namespace cli {

namespace {

struct NiftiImageFree {
  void operator()(nifti_image* image) const { nifti_image_free(image); }
};

// The library reports only that a write failed; the file it was writing
// tells why: missing, or shorter than it must be.
[[noreturn]] void raiseWriteFailure(int errorNumber, const std::string& path) {
  if (errorNumber != 0) throw snr::ioErrorFromErrno(errorNumber, path);
  throw snr::IoError::fromCode(snr::IoError::kDiskFull);
}

}  // namespace

void writeNiftiMap(const std::string& path, const snr::Map& values, const std::string& description) {
  // Created here first, so that a file that cannot be created gives the
  // reason from the system (the library would only print a line).
  {
    snr::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (file.get() < 0) throw snr::ioErrorFromErrno(errno, path);
    if (!file.close()) throw snr::ioErrorFromErrno(errno, path);
  }

  nifti_set_debug_level(0);
  const int64_t dims[8] = {3, snr::kMapSize, snr::kMapSize, 1, 1, 1, 1, 1};
  const std::unique_ptr<nifti_image, NiftiImageFree> image(nifti_make_new_nim(dims, DT_FLOAT64, 1));
  if (!image || image->data == nullptr) throw std::bad_alloc();
  // A Map is row after row, column index fastest: the voxel order of NIfTI.
  std::memcpy(image->data, values.data(), sizeof(snr::Map));
  image->nifti_type = NIFTI_FTYPE_NIFTI1_1;
  image->dx = image->dy = image->dz = 1.0;
  image->pixdim[1] = image->pixdim[2] = image->pixdim[3] = 1.0f;
  image->xyz_units = NIFTI_UNITS_MM;
  image->scl_slope = 0.0;  // no scaling: the values as they stand
  image->scl_inter = 0.0;
  std::strncpy(image->descrip, description.c_str(), sizeof image->descrip - 1);
  if (nifti_set_filenames(image.get(), path.c_str(), 0, 1) != 0)
    throw snr::IoError::fromCode(snr::IoError::kPathNotFound);
  nifti_set_iname_offset(image.get(), 1);

  errno = 0;
  // Write header and data, and leave the file open so that its closing, which
  // flushes the data, can be checked too.
  znzFile file = nifti_image_write_hdr_img(image.get(), 3, "wb");
  if (file == nullptr) raiseWriteFailure(errno, path);
  if (znzclose(file) != 0) raiseWriteFailure(errno, path);

  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) raiseWriteFailure(errno, path);
  if (info.st_size != kNiftiFileBytes) raiseWriteFailure(0, path);
}

}  // namespace cli
