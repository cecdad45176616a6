// SPDX-License-Identifier: Apache-2.0
#include "request_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>

#include "common/numbers.h"
#include "common/uid_root.h"

namespace measure {

namespace messages = snr::messages;

namespace {

// A row or column index: decimal digits only, 0..65535 (whether it lies in
// the images is known once they are read).
bool parseIndex(const std::string& text, int& index) {
  // Five digits at most give 99999, which fits an int, so from_chars cannot overflow and its
  // result needs no look. Leading zeros count as digits: "00012" is 12, "000012" is refused.
  if (text.empty() || text.size() > 5) return false;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return false;
  }
  std::from_chars(text.data(), text.data() + text.size(), index);
  return index <= 65535;
}

// A ROI's name: what the outputs can carry as it stands.
bool isRoiName(const std::string& name) {
  // The overall name stands for the mean over the ROIs in the figures, and "auto" is the option's
  // own word, so neither can name a ROI.
  if (name.empty() || name.size() > 32 || name == snr::kOverallName || name == "auto") return false;
  for (const char ch : name) {
    // Ranges of plain ASCII, so that the locale has no say in what a letter is.
    const bool fine = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                      ch == '_' || ch == '.';
    if (!fine) return false;
  }
  return true;
}

// R0,C0,R1,C1 or NAME=R0,C0,R1,C1; an unnamed one keeps an empty name.
snr::NamedRoi parseRoi(const std::string& text) {
  snr::NamedRoi named;
  std::size_t start = 0;
  // The first "=" ends the name. A second one lands in the first number, where parseIndex refuses
  // it; "=1,2,3,4" has an empty name, which isRoiName refuses.
  if (const std::size_t equals = text.find('='); equals != std::string::npos) {
    named.name = text.substr(0, equals);
    if (!isRoiName(named.name)) throw OptionError(messages::roiBadName(named.name));
    start = equals + 1;
  }
  int bounds[4] = {};
  for (int k = 0; k < 4; ++k) {
    const std::size_t comma = text.find(',', start);
    const bool last = k == 3;
    // A comma must follow the first three numbers and none the fourth: "1,2,3" fails at k = 2,
    // where the comma is missing, and "1,2,3,4,5" at k = 3, where there is one too many. For the
    // last number comma is npos, and substr cuts the length to what is left.
    if (last != (comma == std::string::npos) || !parseIndex(text.substr(start, comma - start), bounds[k])) {
      throw OptionError(messages::roiSyntax());
    }
    start = comma + 1;
  }
  named.roi = snr::Roi{bounds[0], bounds[1], bounds[2], bounds[3]};
  // Both ends are inclusive, so equal bounds are fine: 5,7,5,7 is a single pixel.
  if (named.roi.firstRow > named.roi.lastRow || named.roi.firstColumn > named.roi.lastColumn) {
    throw OptionError(messages::roiOrder());
  }
  return named;
}

// Names the unnamed ROIs by their place and refuses a name given twice.
void nameRois(std::vector<snr::NamedRoi>& rois) {
  for (std::size_t k = 0; k < rois.size(); ++k) {
    if (!rois[k].name.empty()) continue;
    // The number is the place among all ROIs, named ones included: unnamed, "a", unnamed become
    // roi1, a, roi3.
    rois[k].name = rois.size() == 1 ? std::string(snr::kSingleRoiName) : "roi" + std::to_string(k + 1);
  }
  // Compared only after the unnamed have their names, since a given name can collide with one made
  // here: "roi2=..." followed by an unnamed ROI gives roi2 twice.
  for (std::size_t k = 0; k < rois.size(); ++k) {
    for (std::size_t j = 0; j < k; ++j) {
      if (rois[j].name == rois[k].name) throw OptionError(messages::roiNameTwice(rois[k].name));
    }
  }
}

// The number an option gives; its label names it when it is not one.
double numberOf(const std::string& text, const std::string& label) {
  try {
    return snr::parseNumber(text);
  } catch (snr::AppError& error) {
    // Set on the caught object itself, which the bare throw passes on with its own type; the label
    // takes the place of a path, so that the message tells which option is wrong.
    error.setPath(label);
    throw;
  }
}

constexpr std::array<std::string_view, 1> kR{"R"};
constexpr std::array<std::string_view, 1> kRoi{"[NAME=]R0,C0,R1,C1|auto"};
constexpr std::array<std::string_view, 1> kUid{"UID"};
constexpr std::array<std::string_view, 1> kValue{"V"};
constexpr std::array<std::string_view, 1> kEcho{"N"};
constexpr std::array<std::string_view, 1> kBValue{"B"};
constexpr std::array<std::string_view, 1> kImageType{"T"};
constexpr std::array<std::string_view, 1> kRoot{"ROOT"};
constexpr std::array<std::string_view, 1> kLog{"QA.sqlite"};
constexpr std::array<std::string_view, 1> kLanguage{"ja|en"};
constexpr std::array<std::string_view, 1> kOutDir{"OUTDIR"};

// Needs at least one value. The reference is into the caller's strings, so a store function has to
// copy what it keeps.
const std::string& first(std::span<const std::string> values) { return values.front(); }

// Each store function checks what can be judged from its value alone and writes it into the draft;
// rules between options wait for checkGiven. R and the scale numbers are kept as text, because
// finishRequest reads them in the method's order. The order of the entries is the order of the
// columns in tableColumns and that in which requestOfRow takes the cells. The size must grow with
// the entries: too small does not compile, too large leaves empty entries without a store
// function.
constexpr std::array<RequestOption, 20> kOptions{
    {
        {.name = "pi",
         .inputsPI = true,
         .synopsis = true,
         .store = [](RequestDraft& d,
                     std::span<const std::string> v) { d.run.request.inputsPI.assign(v.begin(), v.end()); }},
        {.name = "r",
         .values = kR,
         .synopsis = true,
         .withPrevious = true,
         .column = true,
         .store = [](RequestDraft& d, std::span<const std::string> v) { d.rText = first(v); }},
        {.name = "roi",
         .values = kRoi,
         .help = "rows R0..R1 and columns C0..C1 of every slice, inclusive, for the\n"
                 "statistics and figures (default: the whole plane); may be given again for\n"
                 "more ROIs, named NAME (else roi1, roi2, ...); auto: five ROIs placed on the\n"
                 "phantom (centre, upper-left, upper-right, lower-left, lower-right)",
         .repeatable = true,
         .column = true,
         .store =
             [](RequestDraft& d, std::span<const std::string> v) {
               Request& request = d.run.request;
               if (first(v) == "auto") {
                 // Only a second "auto" is refused here. "auto" beside given ROIs is left to
                 // checkGiven, which sees both whichever came first.
                 if (request.autoRoi) throw OptionError(messages::roiAutoAlone());
                 request.autoRoi = true;
               } else {
                 request.rois.push_back(parseRoi(first(v)));
               }
             }},
        {.name = "strict",
         .help = "refuse inputs that differ in orientation, position, matrix, spacing\n"
                 "or protocol (TR, TE, flip angle, bandwidth, ...) instead of warning",
         .store = [](RequestDraft& d, std::span<const std::string>) { d.run.request.strict = true; }},
        {.name = "series",
         .values = kUid,
         .help = "take the series UID from a folder of several (may be given for each input)",
         .repeatable = true,
         .store = [](RequestDraft& d, std::span<const std::string> v) { d.run.request.series.push_back(first(v)); }},
        {.name = "echo",
         .values = kEcho,
         .help = "take the images of echo N (Echo Numbers; else the N-th echo time from\n"
                 "the shortest) from a series or image of several echoes",
         .column = true,
         .store =
             [](RequestDraft& d, std::span<const std::string> v) {
               int echo = 0;
               // parseIndex lets 0 pass, but echoes count from 1; the upper end is its 65535.
               if (!parseIndex(first(v), echo) || echo < 1) throw OptionError(messages::echoNotNumber());
               d.run.request.frames.echo = echo;
             }},
        {.name = "b-value",
         .values = kBValue,
         .help = "take the images of diffusion b-value B (s/mm2): the b 0 images of a\n"
                 "diffusion series are repetitions, images of several directions are not",
         .column = true,
         .store =
             [](RequestDraft& d, std::span<const std::string> v) {
               // Stays at -1 when the text is no number, so that case and a negative value end in
               // the same message.
               double b = -1;
               try {
                 b = snr::parseNumber(first(v));
               } catch (const std::exception&) {
               }
               // Written as a negation so that NaN is refused too; 0 is a valid b-value.
               if (!(b >= 0)) throw OptionError(messages::bValueNotNumber());
               d.run.request.frames.bValue = b;
             }},
        {.name = "image-type",
         .values = kImageType,
         .help = "take the images whose Image Type holds the value T (M for magnitude,\n"
                 "P for phase, NORM, ...) or is T as a whole, from a series of several kinds",
         .column = true,
         .store =
             [](RequestDraft& d, std::span<const std::string> v) {
               const std::string& type = first(v);
               // Where char is signed, bytes from 0x80 on are negative and would count as control
               // characters; the cast keeps text beyond ASCII acceptable.
               const bool control =
                   std::any_of(type.begin(), type.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; });
               if (type.empty() || type.size() > 256 || control) throw OptionError(messages::imageTypeNotText());
               d.run.request.frames.imageType = type;
             }},
        {.name = "gzip",
         .help = "write the NIfTI maps as .nii.gz",
         .store = [](RequestDraft& d, std::span<const std::string>) { d.run.outputs.gzip = true; }},
        {.name = "float32",
         .help = "write the NIfTI maps' voxels as 32-bit floats, half the size (rounded by up\n"
                 "to 6e-8 of each value; default: 64-bit)",
         .store = [](RequestDraft& d, std::span<const std::string>) { d.run.outputs.float32 = true; }},
        {.name = "scale-bar",
         .help = "burn the scale band and frame into the SNR and\n"
                 "g-factor maps as the windows do (256 x 256 single slices; defaults 60 and 20)",
         .store = [](RequestDraft& d, std::span<const std::string>) { d.run.request.scaleBar = true; }},
        {.name = "scale-min",
         .values = kValue,
         .withPrevious = true,
         .store = [](RequestDraft& d, std::span<const std::string> v) { d.scaleMinText = first(v); }},
        {.name = "scale-step",
         .values = kValue,
         .withPrevious = true,
         .store = [](RequestDraft& d, std::span<const std::string> v) { d.scaleStepText = first(v); }},
        {.name = "json",
         .help = "also print the statistics as JSON on standard output",
         .store = [](RequestDraft& d, std::span<const std::string>) { d.run.outputs.json = true; }},
        {.name = "report",
         .help = "also write OUTDIR/report.html: the maps in colour, histograms, ROI figures",
         .passedOn = true,
         .store = [](RequestDraft& d, std::span<const std::string>) { d.run.outputs.report = true; }},
        {.name = "dicom",
         .help = "also write OUTDIR/dicom/: every map as a DICOM Parametric Map and the\n"
                 "colour pictures as Secondary Capture images, filed under the source's study",
         .passedOn = true,
         .store = [](RequestDraft& d, std::span<const std::string>) { d.run.outputs.dicom = true; }},
        {.name = "uid-root",
         .values = kRoot,
         .withPrevious = true,
         .passedOn = true,
         .store =
             [](RequestDraft& d, std::span<const std::string> v) {
               if (!snr::validUidRoot(first(v))) {
                 throw OptionError(messages::badUidRoot(first(v), snr::kMostUidRootCharacters));
               }
               d.run.outputs.uidRoot = first(v);
             }},
        {.name = "log",
         .values = kLog,
         .help = "append the run to a QA log (created on first use) for snrmap trend",
         .passedOn = true,
         .store =
             [](RequestDraft& d, std::span<const std::string> v) {
               // An empty logPath means no log, so an empty value let through would silently drop
               // the logging asked for.
               if (first(v).empty()) throw OptionError(messages::logNeedsFile());
               d.run.outputs.logPath = first(v);
             }},
        {.name = "lang",
         .values = kLanguage,
         .help = "the report and the run's lines in Japanese or English (default: the locale's)",
         .passedOn = true,
         .store =
             [](RequestDraft& d, std::span<const std::string> v) {
               // Compared as it stands, so "EN" is refused; an empty text is too, since in the
               // outputs it stands for the locale's language.
               if (first(v) != "ja" && first(v) != "en") throw OptionError(messages::languageNotKnown("--lang"));
               d.run.outputs.language = first(v);
             }},
        {.name = "out",
         .values = kOutDir,
         .synopsis = true,
         .required = true,
         .store = [](RequestDraft& d, std::span<const std::string> v) { d.run.outputs.outDir = first(v); }},
    }};

}  // namespace

bool RequestDraft::has(std::string_view name) const {
  return std::find(given.begin(), given.end(), name) != given.end();
}

std::span<const RequestOption> requestOptions() { return kOptions; }

const RequestOption* findRequestOption(std::string_view name) {
  // The pointer is into the static table and stays valid; it is null for a name the table does not
  // have.
  const auto found =
      std::find_if(kOptions.begin(), kOptions.end(), [&](const RequestOption& o) { return o.name == name; });
  return found == kOptions.end() ? nullptr : &*found;
}

void giveOption(RequestDraft& draft, const RequestOption& option, std::span<const std::string> values) {
  // Stored first: an option whose value is refused throws here and is not noted as given. The name
  // is noted once however often the option comes. When given again, roi and series add to what is
  // there, while options such as echo or out replace it.
  option.store(draft, values);
  if (!draft.has(option.name)) draft.given.emplace_back(option.name);
}

// To be called once all options are in, and before finishRequest: it settles the rules between
// options, which hold whatever order they came in. It also changes the draft, giving the unnamed
// ROIs their names. label turns an option's name into what the user knows it by, for the messages.
void checkGiven(RequestDraft& draft, const OptionLabel& label) {
  Request& request = draft.run.request;
  if (request.autoRoi && !request.rois.empty()) throw OptionError(messages::roiAutoAlone());
  nameRois(request.rois);
  // The two go together, and each way round has a message of its own naming the one that is
  // missing.
  if (draft.has("pi") && !draft.has("r")) throw OptionError(messages::needsOption(label("pi"), label("r")));
  if (draft.has("r") && !draft.has("pi")) throw OptionError(messages::onlyWith(label("r"), label("pi")));
  if (draft.has("uid-root") && !draft.has("dicom")) {
    throw OptionError(messages::needsOption(label("uid-root"), label("dicom")));
  }
  // Without the scale bar finishRequest never reads these two texts, so they would be ignored
  // without a word.
  if ((draft.has("scale-min") || draft.has("scale-step")) && !draft.has("scale-bar")) {
    throw OptionError(messages::scaleNeedsScaleBar());
  }
}

// Works on a copy, so the draft can be finished again. The method must be set by now, and
// checkGiven must have passed: it is what makes sure that R was given wherever there are inputs
// with parallel imaging.
RunRequest finishRequest(const RequestDraft& draft, const OptionLabel& label) {
  RunRequest run = draft.run;
  Request& request = run.request;
  // Called at one of two places below. The order shows only when several numbers are bad: with R
  // "x" and scale minimum "y", the message is about the scale minimum where scaleBeforeR is true,
  // else about R.
  const auto readScale = [&] {
    if (!request.scaleBar) return;
    request.scaleMin = numberOf(draft.scaleMinText, label("scale-min"));
    request.scaleStep = numberOf(draft.scaleStepText, label("scale-step"));
  };
  if (run.method->scaleBeforeR) readScale();
  // Outside g-factor mode R is not read and keeps its 0.
  if (request.gFactorMode()) {
    // The window refuses the text "0" before it reads R; any other R of 0 or
    // below would end its run at the g-factor map, or, without a cell to
    // compute, let it pass: refused here before anything is read.
    const auto refuse = [&] { return snr::Failure(label("r"), messages::reductionFactorInvalid()); };
    if (draft.rText == "0") throw refuse();
    request.R = numberOf(draft.rText, label("r"));
    // Catches "0.0", which is not the text "0" but the same number, and negative values; the
    // negation catches NaN as well.
    if (!(request.R > 0)) throw refuse();
  }
  if (!run.method->scaleBeforeR) readScale();
  return run;
}

// The columns a table of runs may have: those of the caller around the options marked as columns,
// here r, roi, echo, b-value and image-type. The views copy no text, so the caller's names must
// outlive the result.
std::vector<std::string_view> tableColumns(std::span<const std::string_view> before,
                                           std::span<const std::string_view> after) {
  std::vector<std::string_view> columns(before.begin(), before.end());
  for (const RequestOption& option : kOptions) {
    if (option.column) columns.push_back(option.name);
  }
  columns.insert(columns.end(), after.begin(), after.end());
  return columns;
}

// The draft holds what all rows share and is taken by value, so one row's options do not reach the
// next. The row then goes the usual way, giveOption, checkGiven, finishRequest, and what each step
// refuses is raised again as snr::Failure with its place in the table.
RunRequest requestOfRow(RequestDraft draft, const TableRow& row) {
  const auto column = [&row](std::string_view name) { return snr::messages::atColumn(row.path, row.line, name); };
  for (const RequestOption& option : kOptions) {
    const std::string value = row.cell(option.name);
    // An empty cell counts as an option not given, so the draft's own value stands. A filled one
    // replaces it, except that a ROI is added to the draft's.
    if (!option.column || value.empty()) continue;
    try {
      // The one-element vector lives until giveOption returns, which is long enough since the
      // store functions copy.
      giveOption(draft, option, std::vector<std::string>{value});
    } catch (const OptionError& error) {
      throw snr::Failure(column(option.name), error.text());
    }
  }
  try {
    // What fails here lies between options rather than in one cell, so the error names the line
    // alone, and the message the options through row.name.
    checkGiven(draft, row.name);
  } catch (const OptionError& error) {
    throw snr::Failure(snr::messages::atLine(row.path, row.line), error.text());
  }
  try {
    // Here the label is the cell's place, which numberOf and the refusal of R put into the error
    // as its path; a bad R is thus reported at its line and column.
    return finishRequest(draft, column);
  } catch (const snr::AppError& error) {
    throw snr::Failure(error.path(), error.text());  // a number that is not one, an R of 0 or below
  }
}

}  // namespace measure
