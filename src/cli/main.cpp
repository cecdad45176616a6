// SPDX-License-Identifier: Apache-2.0
// snrmap: the SNR and g-factor maps of a series or a pair of images, written
// as files. Usage: snrmap --help.
#include <unistd.h>
#include <iostream>
#include <string>
#include <vector>

#include "common/parallel.h"
#include "input/dicom_toolkit.h"
#include "snrmap.h"

int main(int argc, char** argv) {
  snr::keepFreedMemory();
  // While the process has one thread: loading it sets the environment.
  input::prepareDicomToolkit();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return cli::runSnrmap(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
