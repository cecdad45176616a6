// SPDX-License-Identifier: Apache-2.0
#include "node_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <stdexcept>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

namespace node {

// Builds the inputs of the node tests: DICOM files on disk, matching in-memory headers and a port
// to listen on. The file writer and the header builder share the same study UID and date, so an
// instance described by one agrees with a file written by the other. Tests that only need the
// spool's bookkeeping use the header alone, while those that send or re-read files need the real
// file.
void writeMrFile(const std::string& path, const std::string& sopInstanceUid, const std::string& seriesUid,
                 const std::string& description, int seriesNumber, const std::string& station,
                 const std::string& sopClass) {
  DcmFileFormat file;
  DcmDataset& data = *file.getDataset();
  data.putAndInsertString(DCM_SOPClassUID, sopClass.empty() ? UID_MRImageStorage : sopClass.c_str());
  data.putAndInsertString(DCM_SOPInstanceUID, sopInstanceUid.c_str());
  data.putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.2.1125.1");
  data.putAndInsertString(DCM_SeriesInstanceUID, seriesUid.c_str());
  data.putAndInsertString(DCM_Modality, "MR");
  data.putAndInsertString(DCM_SeriesDescription, description.c_str());
  data.putAndInsertString(DCM_StationName, station.c_str());
  data.putAndInsertString(DCM_SeriesDate, "20261216");
  data.putAndInsertString(DCM_SeriesNumber, std::to_string(seriesNumber).c_str());
  data.putAndInsertUint16(DCM_Rows, 8);
  data.putAndInsertUint16(DCM_Columns, 8);
  data.putAndInsertUint16(DCM_BitsAllocated, 16);
  data.putAndInsertUint16(DCM_BitsStored, 16);
  data.putAndInsertUint16(DCM_HighBit, 15);
  data.putAndInsertUint16(DCM_PixelRepresentation, 0);
  data.putAndInsertUint16(DCM_SamplesPerPixel, 1);
  data.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
  // 64 values fill the 8 x 8 image, running from 100 to 163, so the pixels are not all alike.
  Uint16 pixels[64];
  for (int k = 0; k < 64; ++k) pixels[k] = static_cast<Uint16>(100 + k);
  data.putAndInsertUint16Array(DCM_PixelData, pixels, 64);
  // The save is the one step whose result is checked; a failure throws, so a test stops here and
  // not later on a file that is not there.
  if (file.saveFile(path.c_str(), EXS_LittleEndianExplicit).bad()) throw std::runtime_error("cannot write " + path);
}

InstanceHeader headerFor(const std::string& sopInstanceUid, const std::string& seriesUid,
                         const std::string& description, int seriesNumber, const std::string& station) {
  InstanceHeader header;
  header.sopInstanceUid = sopInstanceUid;
  header.seriesUid = seriesUid;
  header.studyUid = "1.2.826.0.1.3680043.2.1125.1";
  // Must stay equal to the series date in writeMrFile; the tests expect it as the folder
  // 2026-12-16.
  header.date = "20261216";
  header.info = {description, "", station, seriesNumber};
  return header;
}

std::uint16_t freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0, which asks the kernel to choose a free one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The order matters: getsockname can only report the chosen port once bind has succeeded, and ||
  // skips it otherwise.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  // The socket is closed by now so that the caller can bind the port itself; nothing reserves it
  // in between.
  return ntohs(address.sin_port);
}

}  // namespace node
