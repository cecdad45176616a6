// SPDX-License-Identifier: Apache-2.0
#pragma once

// The DICOM toolkit's data dictionary, which it keeps once per process. The
// reader loads a small one, the entries of the elements it reads (and of
// those the toolkit's decoders use), generated at build time from the
// toolkit's own dictionary: loading the whole one costs more than reading a
// series of files. Where DCMDICTPATH names dictionaries, those are loaded
// instead.
namespace input {

// Loads the small dictionary unless a dictionary is loaded already. Called
// by the reader before it reads a DICOM file; must come before anything else
// in the process uses the toolkit's dictionary. The programs call it first
// thing in main: the toolkit takes the dictionary's path from the
// environment, which is set for the moment it loads, and the environment is
// best changed while no other thread may read it.
void prepareDictionary();

// Loads the toolkit's whole dictionary (in addition to the small one), for
// writing DICOM files, whose elements the small one may lack. Safe from any
// thread, any number of times.
void useFullDictionary();

}  // namespace input
