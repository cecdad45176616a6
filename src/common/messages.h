// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Every text the programs show the user about a failure, a refusal or a
// warning, defined once, in both languages (UTF-8). The windows show the
// Japanese; snrmap the language of the locale, as "snrmap: PATH: reason", so
// a text that names a file leaves the path out of the English, and the
// English is what snrmap says for the same failure. Captions of the windows'
// controls stay with the controls they label, the list texts of the maps with
// the tables of maps.
namespace snr::messages {

// One message in both languages.
struct Text {
  std::string english;
  std::string japanese;
};

// A text that reads the same in both languages: figures, tag names, syntaxes.
Text alike(std::string text);

// The windows' message boxes.
Text reductionFactorInvalid();  // also snrmap's refusal of --r
Text selectImages();
// A picked file without the DICOM marker, named by its bare name in Japanese.
Text notDicomImage(std::string_view bareName);
// Whatever else leaves an event handler.
Text unexpectedError();

// Input/output errors with a code of their own.
Text fileNotFound();
Text pathNotFound();
Text tooManyOpenFiles();
Text accessDenied();
Text readPastEnd();
Text diskFull();
Text fileTooShort();
// Any other input/output error, by its number; the English adds the
// system's own words.
Text otherIoError(int number);

// A text that is not a decimal number.
Text notANumber(std::string_view text);

// Floating-point faults.
Text invalidOperation();
Text divideByZero();
Text overflow();

Text outOfMemory();
// Standard output, or a file, that cannot take what is written to it.
Text cannotBeWritten();
// A warning line's reason: the reason behind "warning: ".
Text warning(const Text& reason);

// Files refused before anything is measured: the reasons, then the whole
// message, which in Japanese starts with the file's bare name and in both
// ends with the detail in brackets (none when it is empty).
Text notDicomReadable();
Text noPixelData();
Text pixelFormat();
Text colour();
Text undecodable();
Text decodersNotLoaded();
Text cutShort();
Text matrixSize();
Text frameCount();
Text mixedKinds();
Text differentSize();
Text niftiUnreadable();
Text niftiLayout();
Text severalSeries();
Text noSuchSeries();
Text noImages();
Text orientationDiffers();
Text unevenRepetitions();
Text repeatedPosition();
Text notOneVolume();
Text shapesDiffer();
Text severalKinds();
Text noSuchKind();
Text notAGeometry();
Text mosaicNotPlaced();
Text sameImageTwice();
Text valuesTooLarge();
Text refused(std::string_view bareName, const Text& reason, const Text& detail);

// The details of refusals.
Text aDicomFile(bool dicom);  // the odd file of a folder of mixed kinds: DICOM or not
Text seriesListed(std::string_view uid, std::string_view description, std::size_t files);  // one line of a list
// One kind of image of a series (input/frame_kind.h), in a list of them.
Text kindListed(std::string_view words, std::size_t frames);
// The kinds a series holds, when those asked for (the options, in words) are
// not among them or do not make one.
Text kindsAsked(std::string_view asked, const Text& kinds);
// What is wrong with a header's geometry (a position, an orientation, a
// spacing, the frames' functional groups, a NIfTI file's affines); frame
// counts from 1.
Text positionNotNumber(int frame);
Text positionAbsurd(int frame, std::string_view value);
Text positionMissing(int frame);
Text positionWithoutOrientation();
Text orientationUnusable(std::string_view why);
Text orientationChanges(int frame);
Text spacingAbsurd(std::string_view what, std::string_view value);
Text perFrameGroupsShort(std::size_t items, std::size_t frames);
Text frameOffsets(std::size_t offsets, std::size_t frames);
Text frameOffsetsNotTransverse();
Text niftiAffineUnusable(std::string_view why);
// A mosaic that cannot be split: what its header lacks.
Text mosaicLacks(std::string_view what);
Text mosaicTiles(int columns, int rows, int tiles);
// The other file of a folder that holds the same image.
Text sameImageAs(std::string_view otherFile);
Text largestValue(std::string_view value);
Text imageSize(int columns, int rows);
Text sizeAgainstOthers(int columns, int rows, int otherColumns, int otherRows);
Text repetitionsAgainst(std::size_t count, std::size_t others);
Text noRowsColumnsOrBits();
Text bitLayout(std::string_view figures);
Text bytesPresent(std::size_t have, std::size_t expected);
Text floatingPointPixels();
Text frames(int count);
// The decoders of compressed files (the program's codec module) that cannot
// be loaded: the file's transfer syntax, where the module was looked for
// (empty when that is unknown) and why not.
Text decoderModule(std::string_view syntax, std::string_view module, const Text& whyNot);
Text moduleOfAnotherBuild();
Text programPlaceUnknown();

// Measuring.
Text unevenSpacing(std::string_view gap, std::string_view mean);  // gap and mean in mm, formatted
// percent: the uncertainty of a pixel's noise; bias: how far the mean of the
// SNR map over an ROI reads high, in per cent (empty: it has no expected
// value); low and high: the range of a pixel's SNR, as multiples of its true
// value, in 95 % of pixels.
Text fewRepetitions(int count, std::string_view percent, std::string_view bias, std::string_view low,
                    std::string_view high);
Text tooFewRepetitions(int count);
Text seriesChanged();
// The shapes as "columns x rows x slices"; pathA names the other input.
Text shapeDiffersFrom(std::string_view pathA, std::string_view shape, std::string_view shapeA);
// An input acquired otherwise than pathA, which it is measured with;
// differences: what differs, in words, ", " between them.
Text inputDiffers(std::string_view pathA, std::string_view differences);
// A pair, or a half against the other, whose images are not of one kind
// (differences: image type, echo, b-value, ... in words), that are one
// acquisition twice, or that are the same images.
Text otherKindThan(std::string_view pathA, std::string_view differences);
Text sameAcquisitionAs(std::string_view pathA);
Text sameImagesAs(std::string_view pathA);

// ROIs placed on the phantom, and their uniformity. slice: from 1; 0 when
// every slice is meant.
Text noObjectFound(int slice);
Text autoRoiLeavesImage(std::string_view roi, std::string_view bounds);
Text autoRoiLeavesObject(std::string_view roi, std::string_view bounds, int slice);
Text roiNotUniform(std::string_view roi, std::string_view map, std::string_view percent, int slice);
// A map a method asks for by its identifier that the run did not make: a
// fault of ours, never of the input.
Text mapMissing(std::string_view map);
// The SNR of ROI roi, below threshold, is where a magnitude image's noise is
// not Gaussian; the image type does not say whether it is one. snrBias and
// gBias (empty: no g-factor) in per cent, gHigh: g would read high.
Text magnitudeBiasPossible(std::string_view roi, std::string_view snr, std::string_view threshold,
                           std::string_view snrBias, std::string_view gBias, bool gHigh);

// The output folder.
Text notAFolder();
Text interrupted(int signal);
Text nameTooLong();
Text noLongerEmpty();
Text folderNotEmpty();
Text folderInUse();

// The words of the system or of a library, as it gives them, and a reason
// with such words after it: "reason: words".
Text systemWords(int errorNumber);
Text libraryWords(std::string_view words);
Text withWords(const Text& reason, std::string_view words);

// The QA log; snrmap names the log's file before the reason.
Text qaLogCannotOpen();
Text qaLogCannotRead();
Text qaLogCannotWrite();
Text qaLogReadOnly();
Text qaLogDamaged();
Text qaLogTableMissing(std::string_view table);
Text notAQaLog();
Text newerQaLog(std::int64_t version, int known);
// A measuring run whose results are written but whose logging failed.
Text notLogged(const Text& reason, std::string_view outDir);
// A run an interrupted process left pending in the log (its results in
// outDir, or not), settled by the next append.
Text pendingRunLogged(std::string_view outDir, std::string_view startedAt);
Text pendingRunDropped(std::string_view outDir, std::string_view startedAt);
Text noRunsLogged();
Text noRunsLoggedWithCoil(std::string_view coil);

// The pages snrmap writes (report.html, trend.html) and the trend's lines:
// every label, status, note and name in both languages. Text from files
// goes in as it stands; the pages escape what they are given.

// The language a text is shown in, and the text in it.
enum class Language { English, Japanese };
std::string in(const Text& text, Language language);
// ", " between the parts of a list; "、" in Japanese.
Text listSeparator();

// A method's texts, which its description carries (measure/method.h).
struct MethodTexts {
  Text title;        // the report's title: "Consecutive-acquisition SNR"
  Text inWords;      // "consecutive method", in the trend's captions
  Text process;      // how a pixel's SNR is formed, in a sentence of the report
  Text normalises;   // what the normalised SNR normalises
  Text figuresNote;  // the report's note under the figures, HTML
};
MethodTexts consecutiveTexts();
MethodTexts differenceTexts();

// Figures by their keys (measure/figures.h); none for a key of no name
// here. A map's mean and median by the map's identifier; a figure with its
// bias removed and the bounds of its 95 % interval by the figure's name.
std::optional<Text> figureNamed(std::string_view key);
Text mapMean(std::string_view map);
Text mapMedian(std::string_view map);
Text figureCorrected(const Text& figure);
Text figureIntervalLow(const Text& figure);
Text figureIntervalHigh(const Text& figure);
Text noUnit();

// ROIs, halves, slices, scanners.
Text roiNamed(std::string_view name);  // "centre", "upper-left", ..., "overall"; others as they stand
Text roiPlace(int firstRow, int lastRow, int firstColumn, int lastColumn);
Text withPi();
Text withoutPi();
Text allSlices();
Text sliceNumbered(int number);  // from 1
Text coilNamed(std::string_view coil);
Text seriesNamed(std::string_view series);
// Any of them may be empty.
Text scannerNamed(std::string_view manufacturer, std::string_view model, std::string_view serialNumber,
                  std::string_view station);

// The statuses of a test.
Text statusOk();
Text statusTolerance();
Text statusAction();
Text statusNoReference();
Text statusForming(std::size_t runs, std::size_t needed);

// snrmap trend: a test not OK at its newest run, on stderr and at the top
// of the page: scanner, coil, figure (with its ROI), newest value,
// reference, deviation (formatted) and status.
Text testNotOk(std::string_view scanner, std::string_view coil, std::string_view figure, std::string_view value,
               std::string_view reference, std::string_view deviation, const Text& status);

// The trend page.
Text trendTitle();
Text madeAt(std::string_view time);
Text scannerFilter(std::string_view scanner);
Text sinceFilter(std::string_view date);
Text referenceRule(std::size_t runs);
Text defaultLevels(std::string_view tolerancePercent, std::string_view actionPercent);
Text testsFrom(std::string_view path);
Text noTestInLog();
Text allTestsOk(std::size_t tests);
Text testCounts(std::size_t action, std::size_t tolerance, std::size_t ok, std::size_t forming, std::size_t tests);
Text newestInLog(std::string_view when, std::int64_t run);
Text contents();
Text chartsOfTests();
Text chartsOnRequest();
Text chartRepeats(std::string_view key, std::string_view charted);
Text figureNotLogged(std::string_view key);
Text overallIsMean();
Text otherFigures();
Text columnFigure();
Text columnRoi();
Text columnSeries();
Text columnLatest();
Text columnMeasured();
Text columnReference();
Text columnDeviation();
Text columnLevels();
Text columnStatus();
Text columnTrend();
Text columnRun();
Text columnValue();
Text columnResults();
Text acquisitionDate();
Text legendWithinTolerance();
Text legendToleranceLevel();
Text legendActionLevel();
Text legendReference();
Text legendReferenceRuns();
Text legendInterval();
// How a test judges, its levels in per cent (formatted).
Text judgedBelow(std::string_view tolerancePercent, std::string_view actionPercent);
Text judgedAbove(std::string_view tolerancePercent, std::string_view actionPercent);
Text judgedEither(std::string_view tolerancePercent, std::string_view actionPercent);
Text referenceForming(std::size_t runs, std::size_t needed);
// where: the tests file's line that fixed it.
Text referenceFixed(std::string_view value, std::string_view where);
Text referenceMedian(std::string_view value, std::size_t runs, std::string_view from, std::string_view to);
Text notTestedReference(std::string_view value, std::size_t runs);
Text intervalBand();

// The report.
Text reportTitle(const Text& methodTitle, bool gFactor);
Text acquiredAt(std::string_view when);
Text measuredAt(std::string_view when);
Text notInHeader();
Text sectionMeasured();
Text sectionAcquisition();
Text sectionWarnings();
Text sectionFigures();
Text sectionMaps();
Text sectionTests();
Text rowMethod();
Text rowInputs();
Text rowInputsWithoutPi();
Text rowInputsWithPi();
Text rowReductionFactor();
Text rowRoi();
Text rowRois();
Text rowMatrix();
Text rowScanner();
Text rowCoil();
Text rowSequence();
Text rowSeries();
Text rowAcquired();
Text rowMeasuredBy();
Text rowOutputFolder();
// A row's heading of one half: "Series (with PI)".
Text ofHalf(const Text& heading, bool pi);
Text roiPixels(std::int64_t pixels, bool eachSlice);
Text matrixShape(int columns, int rows, int slices);
Text pixelSpacing(std::string_view across, std::string_view down);
Text sliceSpacing(std::string_view apart);
Text protocolNamed(std::string_view protocol);
Text seriesNumbered(std::string_view description, std::string_view number);
Text measuredBy(std::string_view version, std::string_view startedAt);
// The ROIs --roi auto placed: in which map the object was found.
Text roisPlaced(std::string_view objectMap);
Text columnParameter();
Text flipAngle();
Text pixelBandwidth();
// frequencySamples: the samples of the frequency-encoding direction are
// the acquisition matrix's (true) or, where the header does not tell, the
// image's columns.
Text receiveBandwidth(bool fromAcquisitionMatrix);
Text halfReceiveBandwidth();
Text averages();
Text rowsByColumns();
Text sliceThickness();
Text acquisitionMatrix();
Text imageMatrix();
Text phaseEncodingSteps();
Text phaseDirection(std::string_view direction);
Text parallelFactor();
Text noWarnings();
Text noFigures();
Text columnSlice();
Text overallRows();
// The normalised SNR's note: what it normalises, the factor of each half
// (formatted; empty: the header lacks some of what it takes).
Text normalisedNote(const Text& normalises, bool gFactor, std::string_view factor, std::string_view factorPi);
// A figure's description by its key; none for a key of no description here.
std::optional<Text> figureDescribed(std::string_view key);
// The note on the figures whose bias is removed, shown with their 95 %
// interval under them.
Text figureCorrectedDescribed();
Text mapNoValues();
// A map's unit (snr::unitOf) in both languages.
Text mapUnit(std::string_view unit);
Text columnPixels();
Text columnMean();
Text columnSd();
Text columnMin();
Text columnMedian();
Text columnMax();
Text roisOutlined(bool several, bool slices);
Text notShown(long below, long above);
Text histogramPooled(std::size_t rois);
Text histogramPixels();
Text histogramOfRoi();
Text colourBarOf(std::string_view unit);
Text gFactorRange();
Text percentileRange();
Text reportFooter(std::string_view version);
// The run's tests against the QA log: all OK, how many beyond a level, or
// none judged yet; where the references come from.
Text runPasses(std::size_t tests);
Text runFails(std::size_t action, std::size_t tolerance, std::size_t tests);
Text runNotJudged(std::size_t tests);
Text testsAgainst(std::string_view log, std::size_t runs, std::string_view tolerancePercent,
                  std::string_view actionPercent);

// A tests file's refusals, about "PATH, line N".
Text testNeedsFigure();
Text testPercentRefused(std::string_view column, std::string_view value);
Text testReferenceRefused(std::string_view value);
Text testPiRefused(std::string_view value);
Text testSliceRefused(std::string_view value);
Text testDirectionRefused(std::string_view value);
Text actionBelowTolerance(std::string_view actionPercent, std::string_view tolerancePercent);
Text noTests();

// The sample data of the user guide.
// The folder where they were looked for is named before the reason.
Text sampleDataNotInstalled();
Text programNotFound();
Text noSampleData();

// CSV files.
Text cannotBeRead();
Text csvReaderUnavailable();

// Encoders refusing to form a file, and a report's map whose values do not
// match its geometry (an error of ours, not of the input).
Text pngNotEncoded(std::string_view libraryReason);
Text niftiNotCompressed();
Text niftiHeaderNotFormed();
Text niftiHeaderMismatch();
// DICOM results: the toolkit refused to form an object (detail: what, in
// the toolkit's English words); a site's UID root that is not one.
Text dicomNotFormed(const std::string& detail);
Text badUidRoot(const std::string& root, std::size_t most);
Text mapDoesNotFill(std::string_view mapName);

// Input files beyond the reader's limits, values that are no numbers, and
// memory running out while a file is read: the reasons, then their details.
Text beyondLimits();
Text notFiniteValues();
Text outOfMemoryReading();
Text nestedTooDeep(std::size_t stackBytes);
Text moreSamplesThan(std::size_t samples, std::size_t most);
Text moreFramesThan(std::size_t frames, std::size_t most);
Text framesAgainstData(std::size_t frames, std::size_t fragments);
Text expandsBeyond(std::size_t compressedBytes, std::size_t decodedBytes, std::size_t most);
Text headerBeyond(std::size_t most);
Text codeStreamSize(std::size_t columns, std::size_t rows, int headerColumns, int headerRows);
Text rescaleOverflow(std::string_view slope, std::string_view intercept);

// Usage errors: a command line that does not follow the usage, or a
// request that turns out to be outside it once its inputs are read.
Text scaleBarNeedsWindowSize(std::string_view shape);
Text roiOutside(int firstRow, int firstColumn, int lastRow, int lastColumn, int rows, int columns);
Text roiSyntax();
Text roiOrder();
Text roiBadName(std::string_view name);
Text roiNameTwice(std::string_view name);
Text roiAutoAlone();
Text echoNotNumber();
Text bValueNotNumber();
Text imageTypeNotText();
Text logNeedsFile();
Text jobsNotCount();
// The option framework's own: options are named with their dashes
// ("--roi"), a label is an option with its values ("--out OUTDIR").
Text unknownOption(std::string_view option);
Text givenTwice(std::string_view option);
Text needsValue(std::string_view option);
// what: the values in words ("a folder"); names: as the usage names them.
Text needsValues(std::string_view option, std::string_view what, std::string_view names);
// command: "consecutive", "trend"; what: the arguments in words ("series");
// names: as the usage names them ("SERIES").
Text takesArguments(std::string_view command, std::size_t count, std::string_view what, std::string_view names);
Text isRequired(std::string_view label);
Text noMethodGiven();
Text unknownMethod(std::string_view name);
Text needsOption(std::string_view option, std::string_view other);
Text onlyWith(std::string_view option, std::string_view other);
Text scaleNeedsScaleBar();
Text sampleDataTakesFolder();
Text runsNotCount(std::string_view option);
Text percentNotNumber(std::string_view option);
Text percentOutOfRange(std::string_view option);
Text languageNotKnown(std::string_view option);
Text sinceNotDate(std::string_view option);
Text levelNotKeyed(std::string_view option);
// Where in a table (a manifest, a rules file) something is: "PATH, line N",
// and "PATH, line N, column NAME".
std::string atLine(std::string_view manifest, int line);
std::string atColumn(std::string_view path, int line, std::string_view column);

// Tables (a batch manifest, a node's rules): their refusals, about
// "PATH, line N"; snrmap batch: the rows that fail and the count at the end.
Text noHeaderLine();
// columns: those a table may have, ", " between them.
Text unknownColumn(std::string_view column, std::string_view columns);
Text columnTwice(std::string_view column);
Text columnMissing(std::string_view column);
Text tooManyFields();
Text labelEmpty();
Text labelHoldsSlash();
Text labelHidden();
Text labelTooLong();
Text labelIsSummary();
Text labelHoldsControl();
Text badLabel(std::string_view label, const Text& problem);
Text labelTwice(std::string_view label);
// methods: the names a row may give, ", " between them.
Text notAMeasurement(std::string_view method, std::string_view methods);
// The columns a row of that method needs (or, optional, none of them).
Text takesColumns(std::string_view method, std::span<const std::string_view> columns, bool optional);
Text noRows();
Text exitedWith(int status);
Text endedBySignal(int signal);
Text ended();
Text cannotStart(std::string_view program, const Text& why);
Text summaryUnreadable(const Text& why);
Text summaryColumnsDiffer();
Text rowFailed(std::string_view label, const Text& why);
// failed: the labels of the rows that failed, " " between them; empty: none.
Text rowsMeasured(int done, std::size_t rows, std::string_view failed);
// A CSV file (a manifest) given as a folder.
Text csvIsFolder();

// snrmap listen: the rules file, the spool, the network and what the node
// reports about the series it receives.
Text ruleNameUnsafe(std::string_view rule);
Text ruleTwice(std::string_view rule);
// what: the column (or columns) the rule lacks.
Text ruleNeeds(std::string_view rule, std::string_view what);
Text notARelation(std::string_view column, std::string_view text);
// A rule of a method of one input that names a partner.
Text partnerForOneInput(std::string_view rule, std::string_view method);
Text unknownOutput(std::string_view word);
Text spoolIndexFailed(std::string_view why);
Text cannotListen(std::string_view why);
Text notForwardable();
Text cannotForward(std::string_view why);
Text notForwarded(const Text& why);
Text seriesUnmatched(std::string_view series);
// missing: "partner", "pi" or both.
Text seriesUnpaired(std::string_view series, std::string_view rule, std::string_view missing);
Text cannotMakeFolder(std::string_view why);
// errors: what the run wrote to standard error, shown indented below.
Text measurementFailed(const Text& how, std::string_view errors);
Text seriesMeasured();
// errors: what the run wrote to standard error, shown indented below.
Text measuredWithWarnings(std::string_view errors);
Text nodeListening(std::string_view aet, int port);
Text nodeStopped();
Text measuringProcessGone();
// The node's journal: an association refused (why) or ended (how), with its
// peer's address, AE titles and certificate subject (empty: no TLS); a
// connection that failed before its association began; an instance refused.
Text associationRefused(std::string_view peer, std::string_view calling, std::string_view called,
                        std::string_view subject, const Text& why);
Text associationEnded(std::string_view peer, std::string_view calling, std::string_view called,
                      std::string_view subject, int stored, int refused, const Text& how);
Text connectionRefused(std::string_view peer, std::string_view why);
Text calledAetUnknown();
Text callingAetNotAllowed();
Text noContextAccepted();
Text associationNotAccepted();
Text associationReleased();
Text associationAborted();
Text associationCutOff(std::string_view why);
Text instanceRefused(std::string_view uid, const Text& why);
Text instanceInOtherSeries();
// names: the attributes of the source's header whose values their VR does
// not allow, left out of (or replaced in) the DICOM maps.
Text headerValuesDropped(std::string_view names);
Text tlsFileUnusable(std::string_view file, std::string_view why);
// The node's life of a series beyond measuring: received, complete,
// forwarded, reopened by a late instance, queued again, retried.
Text seriesComplete(std::string_view series, std::int64_t instances);
Text seriesForwarded(std::size_t files, std::string_view destination);
Text forwardRetry(const Text& why, double seconds);
Text seriesReopened(std::string_view series);
Text measurementRetry(const Text& how, double seconds);
Text seriesQueued(std::size_t count);
Text nothingToRetry(std::string_view what);
Text commitRepaired(std::string_view what);
// A replace: relation whose FROM the rule's match (without wildcards) does not hold.
Text relationNeverFound(std::string_view column, std::string_view from, std::string_view match);
Text portNotNumber();
Text settleNotSeconds(std::string_view option);
Text notADestination();
Text aetInvalid(std::string_view option);
Text tlsNeedsKeyAndCert(std::string_view options);

}  // namespace snr::messages
