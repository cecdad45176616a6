// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "command.h"
#include "common/roi.h"
#include "measure/method.h"
#include "measure/request_options.h"

// The command line of snrmap.
namespace cli {

using snr::Roi;
using snr::wholePlane;

// What the command line asks for: a measurement, as the options declared in
// measure/request_options.h give it (its numbers still texts: the request
// reads them in the order and with the rules of the windows, so that a bad
// number gives the window's message), or help, the version, or the sample
// data.
struct Arguments {
  measure::RequestDraft draft;  // its method null only with --help, --version or --sample-data
  bool help = false;            // -h or --help: nothing else is looked at
  bool version = false;         // --version: nothing else is looked at
  std::string sampleData;       // --sample-data DIR: copy the sample data into DIR, nothing else

  const measure::RunRequest& run() const { return draft.run; }
};

// The usage text, ending in a newline.
extern const char* const kUsage;

// The version of the release, as "1.2.0": the version of the CMake project.
extern const char* const kVersion;

// The declaration of snrmap's own command line, storing into into: the
// methods consecutive and diffmap, and --sample-data DIR.
Command snrmapCommand(Arguments& into);

// The command line's form of a run's option (measure::requestOptions()),
// storing into draft: "--NAME", shown as the declaration says, a refused
// value a usage error.
Option commandOption(const measure::RequestOption& option, measure::RequestDraft& draft,
                     const measure::Method* method = nullptr);

// How the command line names a run's option: "--r".
std::string optionLabel(std::string_view name);

// Reads the arguments that follow the program name. Options may stand
// anywhere after the method, and "--" ends them. The first of -h, --help and
// --version before "--" wins over everything else; --sample-data DIR stands
// alone. Raises UsageError.
Arguments parseArguments(const std::vector<std::string>& args);

}  // namespace cli
