// SPDX-License-Identifier: Apache-2.0
#include "sub_map.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include "common/messages.h"
#include "common/numbers.h"
#include "input/image_error.h"
#include "input/image_reader.h"
#include "measure/dicom_marker.h"
#include "output/map_file.h"
#include "toolkit/dialogs.h"
#include "toolkit/form_widgets.h"
#include "toolkit/guard.h"
#include "toolkit/image_control.h"
#include "toolkit/map_view.h"
#include "toolkit/title_picture.h"

namespace diffmap {

namespace {

using toolkit::LabelLook;
namespace colors = toolkit::colors;

// Placeholder of the X, Y and value fields of the readout: createControls() starts them with it
// and clearReadout() puts it back.
const QString kNoValue = QStringLiteral("-----");
// The captions of the first two pickers in g-factor mode.
const QString kImage1Caption = QStringLiteral("parallel imaging なし画像１");
const QString kImage2Caption = QStringLiteral("parallel imaging なし画像２");

using toolkit::localPath;
using toolkit::numberIn;

}  // namespace

// Built on the first call and kept until the process ends. The form holds a reference to it, so
// the state has to outlive the form.
ProgramState& programState() {
  static ProgramState state;
  return state;
}

// The viewer is built while no widget exists yet. The handlers are connected after
// createControls() because connect() needs the widget pointers; the texts and the tick set at
// creation therefore reach no handler.
TForm1::TForm1(ProgramState& state, toolkit::Dialogs& dialogs, QWidget* parent)
    : QWidget(parent),
      state_(state),
      dialogs_(dialogs),
      viewer_(view::mapList(kDiffMapMaps, state.engine), kViewerStyle,
              {state.engine.displayMap, state.window, state.scale, state.drag}, *this) {
  toolkit::placeWindow(this, QStringLiteral("Rizave 差分マップ法 der1.2"), {453, 245, 474, 580});
  createControls();
  connectHandlers();
  guarded([this] { FormCreate(); });
}

// Common way into the handlers: each runs inside toolkit::runGuarded with the form's dialogs at
// hand. Button5Click and pickImage catch input::ImageError themselves and let every other
// exception travel up to this call.
template <typename Handler>
void TForm1::guarded(Handler&& handler) {
  toolkit::runGuarded(dialogs_, std::forward<Handler>(handler));
}

// Rectangles are left, top, width, height, relative to the parent given first, so a panel must be
// made before its children and takes them along when moved. Panel1, for example, starts at 8 and
// is 193 high, so it ends at 201, just above Panel3 at 208.
void TForm1::createControls() {
  const LabelLook fileName{.pixelSize = 15,
                           .text = colors::kBlack,
                           .background = QApplication::palette().color(QPalette::ToolTipBase),
                           .alignment = Qt::AlignLeft | Qt::AlignVCenter};
  const LabelLook grey12{.pixelSize = 12, .text = colors::kGrey};
  const LabelLook white13{.pixelSize = 13, .text = colors::kWhite};
  const LabelLook white13Centred{.pixelSize = 13, .text = colors::kWhite, .alignment = Qt::AlignCenter};

  Panel1 = toolkit::makePanel(this, "Panel1", {8, 8, 450, 193}, colors::kMoneyGreen);
  Button1 = toolkit::makeButton(Panel1, "Button1", kImage1Caption, {12, 8, 153, 25}, colors::kSilver);
  Label1 = toolkit::makeLabel(Panel1, "Label1", QString(), {176, 8, 265, 25}, fileName);
  Button2 = toolkit::makeButton(Panel1, "Button2", kImage2Caption, {12, 40, 153, 25});
  Label2 = toolkit::makeLabel(Panel1, "Label2", QString(), {176, 40, 265, 25}, fileName);
  // Created ticked, so the captions, the visible pickers and the height of 193 given to Panel1
  // must be those of the ticked case in CheckBox1Click(); no handler runs at start to bring them
  // into line.
  CheckBox1 =
      toolkit::makeCheckBox(Panel1, "CheckBox1", QStringLiteral("g-factor map"), {24, 85, 89, 25}, true, colors::kGrey);
  GroupBox1 = toolkit::makeFrame(Panel1, "GroupBox1", {120, 78, 153, 33});
  Label9 = toolkit::makeLabel(GroupBox1, "Label9", QStringLiteral("reduction rate"), {10, 13, 71, 12}, grey12);
  Edit1 = toolkit::makeEdit(GroupBox1, "Edit1", QStringLiteral("2"), {88, 9, 57, 20});
  Button5 = toolkit::makeButton(Panel1, "Button5", QStringLiteral("処理開始"), {344, 77, 81, 41}, colors::kSilver);
  Button3 = toolkit::makeButton(Panel1, "Button3", QStringLiteral("parallel imaging あり画像１"), {12, 128, 153, 25});
  Label3 = toolkit::makeLabel(Panel1, "Label3", QString(), {176, 128, 265, 25}, fileName);
  Button4 = toolkit::makeButton(Panel1, "Button4", QStringLiteral("parallel imaging あり画像２"), {12, 160, 153, 25});
  Label4 = toolkit::makeLabel(Panel1, "Label4", QString(), {176, 160, 265, 25}, fileName);

  Panel3 = toolkit::makePanel(this, "Panel3", {8, 208, 450, 337}, colors::kSkyBlue, true);
  Image1 = new toolkit::ImageControl(Panel3);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(8, 10, 255, 255);
  Image1->setPicture(toolkit::makeTitlePicture(toolkit::TitleStyle::DifferenceMap));

  Panel6 = toolkit::makePanel(Panel3, "Panel6", {265, 58, 33, 157}, colors::kMediumGrey);
  Label_scale = toolkit::makeLegend(Panel6);
  // Hidden at first, as is GroupBox2 below; showScaleBand() shows or hides the two together.
  Panel6->hide();

  Panel5 = toolkit::makePanel(Panel3, "Panel5", {300, 8, 147, 69}, colors::kTeal, true);
  Label10 = toolkit::makeLabel(Panel5, "Label10", QStringLiteral("X"), {24, 8, 8, 13}, white13);
  ten1 = toolkit::makeLabel(Panel5, "ten1", QStringLiteral(":"), {63, 6, 4, 16},
                            {.pixelSize = 16, .text = colors::kWhite, .bold = true});
  label_Xpos = toolkit::makeLabel(Panel5, "label_Xpos", kNoValue, {75, 8, 57, 15}, white13Centred);
  Label11 = toolkit::makeLabel(Panel5, "Label11", QStringLiteral("Y"), {24, 28, 8, 13}, white13);
  ten2 = toolkit::makeLabel(Panel5, "ten2", QStringLiteral(":"), {63, 24, 5, 19},
                            {.pixelSize = 19, .text = colors::kWhite, .bold = true});
  label_Ypos = toolkit::makeLabel(Panel5, "label_Ypos", kNoValue, {75, 28, 57, 15}, white13Centred);
  Label12 = toolkit::makeLabel(Panel5, "Label12", QString::fromUtf8(kImageDisplay.readoutLabel), {5, 48, 52, 13},
                               white13Centred);
  ten3 = toolkit::makeLabel(Panel5, "ten3", QStringLiteral(":"), {63, 44, 5, 19},
                            {.pixelSize = 19, .text = colors::kWhite, .bold = true});
  label_SI = toolkit::makeLabel(Panel5, "label_SI", kNoValue, {75, 48, 57, 15}, white13Centred);

  Panel2 = toolkit::makePanel(Panel3, "Panel2", {300, 80, 147, 25}, colors::kTeal, true);
  label_window =
      toolkit::makeLabel(Panel2, "label_window", QStringLiteral("  ( WL,WW ) = "), {-3, 6, 151, 13}, white13);
  // Empty until a start succeeds: Button5Click() fills it and CheckBox1Click() empties it again.
  ListBox1 = toolkit::makeList(Panel3, "ListBox1", {300, 116, 147, 213}, 13, 13);

  Panel4 = toolkit::makePanel(Panel3, "Panel4", {4, 275, 165, 57}, colors::kMediumGrey);
  Button7 = toolkit::makeButton(Panel4, "Button7", QStringLiteral("表示画像を保存"), {8, 8, 89, 41});
  Button6 = toolkit::makeButton(Panel4, "Button6", QStringLiteral("終了"), {104, 8, 57, 41});

  GroupBox2 = toolkit::makeFrame(Panel3, "GroupBox2", {182, 267, 110, 65});
  Label7 = toolkit::makeLabel(GroupBox2, "Label7", QStringLiteral(" スケール設定"), {20, 10, 67, 11},
                              {.pixelSize = 11, .text = colors::kBlack});
  Label5 = toolkit::makeLabel(GroupBox2, "Label5", QStringLiteral("最低値"), {7, 26, 36, 12}, grey12);
  // This field and Edit_dis are read again at each start, so their texts, not the defaults in
  // DifferenceInputs, set the scale of a run.
  Edit_min = toolkit::makeEdit(GroupBox2, "Edit_min", QStringLiteral("60"), {65, 22, 40, 20});
  Label6 = toolkit::makeLabel(GroupBox2, "Label6", QStringLiteral("間隔"), {7, 47, 24, 12}, grey12);
  Edit_dis = toolkit::makeEdit(GroupBox2, "Edit_dis", QStringLiteral("20"), {65, 42, 40, 20});
  GroupBox2->hide();
}

void TForm1::connectHandlers() {
  // The member pointer is captured by value because the click comes long after this function has
  // returned. With the form as context object, Qt drops the connection when the form is destroyed.
  const auto onClick = [this](QPushButton* button, void (TForm1::*handler)()) {
    connect(button, &QPushButton::clicked, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
  };
  onClick(Button1, &TForm1::Button1Click);
  onClick(Button2, &TForm1::Button2Click);
  onClick(Button3, &TForm1::Button3Click);
  onClick(Button4, &TForm1::Button4Click);
  onClick(Button5, &TForm1::Button5Click);
  onClick(Button6, &TForm1::Button6Click);
  onClick(Button7, &TForm1::Button7Click);
  // Connected to clicked, not toggled: only a user's action runs the handler, which discards the
  // picked images, while a setChecked() in code would not.
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { guarded([this] { CheckBox1Click(); }); });
  toolkit::connectViewHandlers(this, [this](auto&& handler) { guarded(handler); });
}

// The state outlives the form, so these start values are set for each form that is built on it.
// The Maps and the stored paths are left as they are.
void TForm1::FormCreate() {
  state_.displayBitmap.fill(0);
  state_.window.WW = 1;
  state_.window.WL = 1;
}

int TForm1::selectedIndex() const { return toolkit::selectedRow(ListBox1); }

// Switches the form between one pair of images and two, then discards the picks and the listed
// results. Panel3 below keeps its place whatever the height of Panel1.
void TForm1::CheckBox1Click() {
  const bool ticked = CheckBox1->isChecked();
  // The two rows of the second pair have their tops at 128 and 160, 32 apart; hiding them takes 2
  // x 32 = 64 off the height, 193 to 129.
  Panel1->resize(Panel1->width(), ticked ? 193 : 129);
  for (QWidget* widget : std::initializer_list<QWidget*>{Button3, Button4, Label3, Label4}) widget->setVisible(ticked);
  Button1->setText(ticked ? kImage1Caption : QStringLiteral("画像１"));
  Button2->setText(ticked ? kImage2Caption : QStringLiteral("画像２"));
  for (QWidget* widget : std::initializer_list<QWidget*>{Label9, Edit1, GroupBox1}) widget->setVisible(ticked);

  // Every image must be picked again, and the last results can no longer be
  // chosen until the next start.
  state_.image1Path.clear();
  state_.image2Path.clear();
  state_.image1PIPath.clear();
  state_.image2PIPath.clear();
  // The labels must be emptied together with the paths: Button5Click() looks at the label texts,
  // not at the paths, to decide whether an image is missing.
  for (QLabel* label : {Label1, Label2, Label3, Label4}) label->clear();
  {
    // Keeps the list from signalling while it is emptied, which could otherwise have the viewer
    // choose an entry that is going away. The braces end the blocking, so later choices get
    // through.
    const QSignalBlocker blocker(ListBox1);
    ListBox1->clear();
  }
  clearReadout();
}

// Writes the label and the path only at the very end, so a cancelled dialog or a refused file
// keeps the earlier pick. The two must belong to the same image, since a start tests the one and
// reads the other.
void TForm1::pickImage(QLabel* label, QString& storedPath) {
  const std::optional<QString> picked = dialogs_.askOpenFileName();
  if (!picked) return;
  const QString bareName = QFileInfo(*picked).fileName();
  const std::string path = localPath(*picked);
  // A DICOM file by the marker scan, or by "DICM" after a preamble that is
  // not all zeros.
  if (!isDicomFile(path) && !input::hasDicomPrefix(path)) {
    dialogs_.showMessage(QString::fromStdString(snr::messages::notDicomImage(bareName.toStdString()).japanese));
    return;
  }
  // What the window cannot show is refused now, by name, changing nothing.
  try {
    const input::WindowFile file = input::loadWindowFile(path);
    // A failure may come back stored in the result instead of being thrown; rethrowing it brings
    // both kinds to the same catch.
    if (file.failure) std::rethrow_exception(file.failure);
  } catch (const input::ImageError& refusal) {
    dialogs_.showMessage(QString::fromUtf8(refusal.what()));
    return;
  }
  label->setText(bareName);
  // The whole path is kept because the start reads the file again; the label shows the bare name
  // only.
  storedPath = *picked;
}

void TForm1::Button1Click() { pickImage(Label1, state_.image1Path); }
void TForm1::Button2Click() { pickImage(Label2, state_.image2Path); }
void TForm1::Button3Click() { pickImage(Label3, state_.image1PIPath); }
void TForm1::Button4Click() { pickImage(Label4, state_.image2PIPath); }

// Works from checks that change nothing to steps that do: labels, reduction factor, images, number
// fields, measurement, and last the maps and the list the user sees. A return or exception before
// the copy into state_.engine leaves the shown results alone.
void TForm1::Button5Click() {
  const bool gFactorMode = CheckBox1->isChecked();
  bool missing = Label1->text().isEmpty() || Label2->text().isEmpty();
  // The second pair counts only in g-factor mode, as its pickers are hidden otherwise.
  if (gFactorMode) missing = missing || Label3->text().isEmpty() || Label4->text().isEmpty();
  if (missing) {
    dialogs_.showMessage(QString::fromStdString(snr::messages::selectImages().japanese));
    return;
  }
  // Compares the text, so only a plain "0" gets this message. An entry such as "-1" passes and
  // ends the start later, when the engine raises snr::FloatError at the g-factor map.
  if (Edit1->text() == QStringLiteral("0")) {
    dialogs_.showMessage(QString::fromStdString(snr::messages::reductionFactorInvalid().japanese));
    return;
  }
  DifferenceInputs inputs;
  inputs.image1Path = localPath(state_.image1Path);
  inputs.image2Path = localPath(state_.image2Path);
  // Outside g-factor mode both PI paths are empty, because unticking the box cleared them and hid
  // their buttons; gFactorMode tells the later steps to leave them out.
  inputs.image1PIPath = localPath(state_.image1PIPath);
  inputs.image2PIPath = localPath(state_.image2PIPath);
  inputs.gFactorMode = gFactorMode;
  // The picked files are read again: one that has been replaced since by
  // something the window cannot show is refused by name, changing nothing.
  std::vector<input::WindowFile> images;
  try {
    images = loadWindowImages(inputs);
  } catch (const input::ImageError& refusal) {
    dialogs_.showMessage(QString::fromUtf8(refusal.what()));
    return;
  }

  // Edit1 is hidden outside g-factor mode, so it is not read then and state_.R keeps its last
  // value. The fields are taken over one by one: if Edit_min holds no number, R is already the new
  // one.
  if (gFactorMode) state_.R = numberIn(Edit1);
  state_.scale.scaleMin = numberIn(Edit_min);
  state_.scale.scaleStep = numberIn(Edit_dis);
  inputs.R = state_.R;
  inputs.scaleMin = state_.scale.scaleMin;
  inputs.scaleStep = state_.scale.scaleStep;
  // Measured aside and listed only when complete: a start that fails (a
  // field that is not a number, a file that cannot be read, an R of 0 or
  // below) leaves the list and the maps of the last run, with no entry for a
  // map half made. Outside g-factor mode the PI maps are carried over.
  state_.run = state_.engine;
  // The engine clears nothing, so working on a copy of the last results matters: cells outside
  // rows and columns 3..252, and SNR cells whose noise is zero, keep what they held before.
  runDifferenceEngine(state_.run, inputs, images);
  // Copied into the same object the viewer was given in the constructor, so its maps stay where
  // the viewer expects them.
  state_.engine = state_.run;
  toolkit::fillMapList(ListBox1, kDiffMapMaps, gFactorMode);

  viewer_.showResults();
}

// Closing the only window ends the event loop, and main() then returns.
void TForm1::Button6Click() { close(); }

// A cancelled dialog yields no path, and nothing is saved.
void TForm1::Button7Click() {
  const std::optional<QString> path = dialogs_.askSaveFileName();
  if (path) viewer_.save(localPath(*path));
}

void TForm1::ListBox1Click() { viewer_.choose(); }

void TForm1::Edit_minChange() { viewer_.scaleChanged(); }

void TForm1::Edit_disChange() { viewer_.scaleChanged(); }

// The mouse button is ignored here and on release, so each button acts alike.
void TForm1::Image1MouseDown(Qt::MouseButton, int x, int y) { viewer_.press(x, y); }

void TForm1::Image1MouseMove(int x, int y) { viewer_.move(x, y); }

void TForm1::Image1MouseUp(Qt::MouseButton, int, int) { viewer_.release(); }

void TForm1::showScaleBand(bool shown) {
  Panel6->setVisible(shown);
  GroupBox2->setVisible(shown);
}

void TForm1::setReadoutCaption(const char* caption) { Label12->setText(QString::fromUtf8(caption)); }

// The row is shown as "X", the column as "Y".
void TForm1::setReadoutPosition(int row, int column) {
  label_Xpos->setText(QString::number(row));
  label_Ypos->setText(QString::number(column));
}

// Resets the values only; the caption in Label12 and the window text stay.
void TForm1::clearReadout() {
  label_Xpos->setText(kNoValue);
  label_Ypos->setText(kNoValue);
  label_SI->setText(kNoValue);
}

}  // namespace diffmap
