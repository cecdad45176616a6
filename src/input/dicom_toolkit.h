// SPDX-License-Identifier: Apache-2.0
#pragma once

// The DICOM toolkit's state, which it keeps once per process, set here and
// nowhere else: its log, silenced (every failure is reported by us); its
// data dictionary; and its list of decoders. The reader loads a small
// dictionary, the entries of the elements it reads (and of those the
// toolkit's decoders use), generated at build time from the toolkit's own:
// loading the whole one costs more than reading a series of files. Where
// DCMDICTPATH names dictionaries, those are loaded instead. The RLE decoder
// is the toolkit's own and registered at the first RLE file; the JPEG,
// JPEG-LS and JPEG 2000 decoders come with the codec module
// (codec_module.h), which registers them when it is opened.
namespace input {

// Silences the toolkit's log and loads the small dictionary unless a
// dictionary is loaded already. Called by the reader before it reads a
// DICOM file; must come before anything else in the process uses the
// toolkit. The programs call it first thing in main: the toolkit takes the
// dictionary's path from the environment, which is set for the moment it
// loads, and the environment is best changed while no other thread may read
// it.
void prepareDicomToolkit();

// Loads the toolkit's whole dictionary (in addition to the small one), for
// writing DICOM files and for the node, which takes in whole data sets:
// their elements the small one may lack. Safe from any thread, any number of
// times.
void useFullDictionary();

// Registers the toolkit's RLE decoder, once. Safe from any thread.
void useRleDecoder();

}  // namespace input
