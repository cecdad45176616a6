// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

// Independent readers for checking our results: the system's Python with
// pydicom, numpy and nibabel (Debian packages).
namespace test_support {

// The first of "python3" and "/usr/bin/python3" that imports every module of
// the comma-separated list; empty when none does.
std::string pythonWith(const std::string& modules);

// Runs a Python script with that interpreter; returns its exit status and
// puts its standard output into *output when given.
int runPython(const std::string& python, const std::string& script, std::string* output = nullptr);

// The folder of the DICOM test files that pydicom ships; empty when pydicom
// is not installed.
std::string pydicomTestFiles();

}  // namespace test_support
