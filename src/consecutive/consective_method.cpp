// SPDX-License-Identifier: Apache-2.0
#include "consective_method.h"

#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include "common/messages.h"
#include "input/image_error.h"
#include "output/map_file.h"
#include "toolkit/dialogs.h"
#include "toolkit/folder_list.h"
#include "toolkit/form_widgets.h"
#include "toolkit/guard.h"
#include "toolkit/image_control.h"
#include "toolkit/map_view.h"
#include "toolkit/title_picture.h"

namespace consecutive {

namespace {

using toolkit::LabelLook;
namespace colors = toolkit::colors;
using toolkit::localPath;
using toolkit::numberIn;

// The caption over the first folder list in g-factor mode.
const QString kNoPICaption = QStringLiteral("parallel imaging なし");

}  // namespace

// The static is built on the first call and lives until the process ends; later calls return the
// same object.
ProgramState& programState() {
  static ProgramState state;
  return state;
}

// The window keeps references to state and dialogs, so both must outlive it. The viewer is built
// on state.engine, not state.run, which is why a completed run has to be assigned into engine
// before its results can be shown.
TForm1::TForm1(ProgramState& state, toolkit::Dialogs& dialogs, QWidget* parent)
    : QWidget(parent),
      state_(state),
      dialogs_(dialogs),
      viewer_(view::mapList(kConsecutiveMaps, state.engine), kViewerStyle,
              {state.engine.displayMap, state.window, state.scale, state.drag}, *this) {
  toolkit::placeWindow(this, QStringLiteral("Rizave 連続撮像法 der1.2"), {267, 193, 817, 387});
  // The controls must exist first: connectHandlers passes their pointers to connect, and those
  // pointers are unset until this call.
  createControls();
  connectHandlers();
  guarded([this] { FormCreate(); });
}

// A member template can be defined here rather than in the header because it is private and called
// only from this file.
template <typename Handler>
void TForm1::guarded(Handler&& handler) {
  toolkit::runGuarded(dialogs_, std::forward<Handler>(handler));
}

// The starting geometry is that of a ticked CheckBox1. CheckBox1Click repeats the same numbers for
// its ticked case (Panel1 361 wide, Panel2 at 376, Button1 at 264, ProgressBar1 345 wide, Label1
// at 32), so a change of layout has to be made in both places.
void TForm1::createControls() {
  const LabelLook white15OnTeal{.pixelSize = 15, .text = colors::kWhite, .background = colors::kTeal};
  const LabelLook grey12{.pixelSize = 12, .text = colors::kGrey};
  const LabelLook white13{.pixelSize = 13, .text = colors::kWhite, .alignment = Qt::AlignLeft | Qt::AlignVCenter};

  Panel1 = toolkit::makePanel(this, "Panel1", {8, 8, 361, 337}, colors::kMoneyGreen);
  Label1 = toolkit::makeLabel(Panel1, "Label1", kNoPICaption, {32, 16, 0, 0}, white15OnTeal);
  Label2 =
      toolkit::makeLabel(Panel1, "Label2", QStringLiteral("parallel imaging あり"), {208, 16, 0, 0}, white15OnTeal);
  // Created without a matching delete: the parent panel owns its child widgets and destroys them
  // with itself.
  DirectoryListBox1 = new toolkit::FolderList(Panel1);
  DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
  DirectoryListBox1->setGeometry(8, 32, 169, 201);
  DirectoryListBox2 = new toolkit::FolderList(Panel1);
  DirectoryListBox2->setObjectName(QStringLiteral("DirectoryListBox2"));
  DirectoryListBox2->setGeometry(184, 32, 169, 201);
  Button1 = toolkit::makeButton(Panel1, "Button1", QStringLiteral("処理開始"), {264, 248, 81, 49});
  CheckBox1 = toolkit::makeCheckBox(Panel1, "CheckBox1", QStringLiteral("g-factor"), {8, 264, 73, 25}, true);
  GroupBox1 = toolkit::makeFrame(Panel1, "GroupBox1", {88, 256, 137, 33});
  // Sized to end where the edit field begins.
  Label7 = toolkit::makeLabel(GroupBox1, "Label7", QStringLiteral("reduction rate"), {10, 13, 76, 13}, grey12);
  edit_rfactor = toolkit::makeEdit(GroupBox1, "edit_rfactor", QStringLiteral("2"), {88, 9, 41, 20});
  ProgressBar1 = toolkit::makeProgressBar(Panel1, "ProgressBar1", {8, 312, 345, 17});
  ProgressBar1->hide();

  Panel2 = toolkit::makePanel(this, "Panel2", {376, 8, 425, 337}, colors::kSkyBlue);
  Image1 = new toolkit::ImageControl(Panel2);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(128, 8, 256, 256);
  Image1->setPicture(toolkit::makeTitlePicture(toolkit::TitleStyle::Consecutive));
  ListBox1 = toolkit::makeList(Panel2, "ListBox1", {8, 24, 113, 129}, 13, 13);

  GroupBox2 = toolkit::makeFrame(Panel2, "GroupBox2", {6, 168, 110, 65});
  Label5 = toolkit::makeLabel(GroupBox2, "Label5", QStringLiteral("スケール設定"), {20, 10, 0, 0},
                              {.pixelSize = 11, .text = colors::kBlack});
  Label3 = toolkit::makeLabel(GroupBox2, "Label3", QStringLiteral("最低値"), {7, 26, 0, 0}, grey12);
  Edit_min = toolkit::makeEdit(GroupBox2, "Edit_min", QStringLiteral("60"), {65, 22, 40, 20});
  Label4 = toolkit::makeLabel(GroupBox2, "Label4", QStringLiteral("間隔"), {7, 47, 0, 0}, grey12);
  Edit_dis = toolkit::makeEdit(GroupBox2, "Edit_dis", QStringLiteral("20"), {65, 42, 40, 20});
  // Hidden here, as Panel4 is below, until showScaleBand reveals the two together. The fields
  // still hold their texts while hidden, so a first start reads 60 and 20 from them.
  GroupBox2->hide();

  Panel5 = toolkit::makePanel(Panel2, "Panel5", {176, 268, 169, 40}, colors::kTeal, true);
  label_pos = toolkit::makeLabel(Panel5, "label_pos", QStringLiteral("  (X,Y) = (--,--)"), {10, 4, 151, 13}, white13);
  label_SI = toolkit::makeLabel(Panel5, "label_SI", QStringLiteral("  信号強度 = "), {10, 22, 151, 13}, white13);
  Panel3 = toolkit::makePanel(Panel2, "Panel3", {176, 310, 169, 20}, colors::kTeal, true);
  label_window =
      toolkit::makeLabel(Panel3, "label_window", QStringLiteral("  ( WL,WW ) = "), {10, 4, 151, 13}, white13);

  Panel4 = toolkit::makePanel(Panel2, "Panel4", {388, 57, 33, 157}, colors::kMediumGrey);
  Label_scale = toolkit::makeLegend(Panel4);
  Panel4->hide();

  Panel6 = toolkit::makePanel(Panel2, "Panel6", {8, 240, 111, 87}, colors::kMediumGrey);
  Button3 = toolkit::makeButton(Panel6, "Button3", QStringLiteral("表示画像保存"), {8, 8, 97, 33});
  Button2 = toolkit::makeButton(Panel6, "Button2", QStringLiteral("終了"), {8, 48, 97, 33});
}

void TForm1::connectHandlers() {
  connect(Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { guarded([this] { Button2Click(); }); });
  connect(Button3, &QPushButton::clicked, this, [this] { guarded([this] { Button3Click(); }); });
  // clicked is emitted for a user's click but not for setChecked, so code that sets the tick
  // itself must also call CheckBox1Click to bring the layout along.
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { guarded([this] { CheckBox1Click(); }); });
  // The generic lambda accepts handlers of differing types, so those the toolkit connects pass
  // through the same guard as the buttons above.
  toolkit::connectViewHandlers(this, [this](auto&& handler) { guarded(handler); });
}

int TForm1::selectedIndex() const { return toolkit::selectedRow(ListBox1); }

// The bitmap belongs to the state, which can outlive a window, so it is cleared each time a window
// is built.
void TForm1::FormCreate() { state_.displayBitmap.fill(0); }

// Switches between the two-folder and the one-folder layout. Panel1 narrows from 361 to 185 and
// Panel2 moves from 376 to 200, both by 176, so the gap of 7 between them stays the same.
void TForm1::CheckBox1Click() {
  const bool ticked = CheckBox1->isChecked();
  Label1->setText(ticked ? kNoPICaption : QStringLiteral("画像フォルダ"));
  // The two captions differ in length, so the label is fitted again after its text changes.
  Label1->adjustSize();
  Label2->setVisible(ticked);
  DirectoryListBox2->setVisible(ticked);
  GroupBox1->setVisible(ticked);
  Label1->move(ticked ? 32 : 50, Label1->y());
  edit_rfactor->setVisible(ticked);
  Label7->setVisible(ticked);
  Panel1->resize(ticked ? 361 : 185, Panel1->height());
  Button1->move(ticked ? 264 : 83, Button1->y());
  ProgressBar1->resize(ticked ? 345 : 169, ProgressBar1->height());
  Panel2->move(ticked ? 376 : 200, Panel2->y());
  toolkit::setOuterWidth(this, ticked ? 842 : 664);
}

void TForm1::Button1Click() {
  state_.scale.scaleMin = numberIn(Edit_min);
  state_.scale.scaleStep = numberIn(Edit_dis);
  // This compares text, not a number: exactly "0" stops here, while "0.0" goes on and is converted
  // by numberIn in g-factor mode.
  if (edit_rfactor->text() == QStringLiteral("0")) {
    dialogs_.showMessage(QString::fromStdString(snr::messages::reductionFactorInvalid().japanese));
    ProgressBar1->hide();
    return;
  }
  // Taken once, so that the inputs, the reading of R and the list of maps all follow the same
  // mode.
  const bool gFactorMode = CheckBox1->isChecked();
  ConsecutiveInputs inputs;
  inputs.folder = localPath(DirectoryListBox1->directory());
  inputs.folderPI = localPath(DirectoryListBox2->directory());
  inputs.gFactorMode = gFactorMode;

  // Every file is read first: one the window cannot show (another matrix,
  // several frames, colour, a stray file among DICOM images) is refused by
  // name before anything else changes.
  WindowSeries series;
  // Only an ImageError is answered here; any other exception leaves the handler and reaches the
  // guard around it. The progress bar is not shown until the reading has succeeded, so this return
  // has nothing to hide.
  try {
    series = loadWindowSeries(inputs);
  } catch (const input::ImageError& refusal) {
    dialogs_.showMessage(QString::fromUtf8(refusal.what()));
    return;
  }
  ProgressBar1->show();

  // Without g-factor mode the field is not converted and R keeps its initial value.
  if (gFactorMode) inputs.R = numberIn(edit_rfactor);
  inputs.scaleMin = state_.scale.scaleMin;
  inputs.scaleStep = state_.scale.scaleStep;
  // Measured aside and listed only when complete: a run that fails (an empty
  // folder, a file that cannot be read, an R of 0 or below) leaves the list
  // and the maps of the last run, with no entry for a map half made.
  state_.run = state_.engine;
  runConsecutiveEngine(state_.run, inputs, series,
                       [this](Pass pass, int passCount, int fileCount) { showProgress(pass, passCount, fileCount); });
  // Reached only when the engine returned without throwing. This assignment is what makes the new
  // maps the current results.
  state_.engine = state_.run;
  toolkit::fillMapList(ListBox1, kConsecutiveMaps, gFactorMode);

  // Comes after both the maps and the list have been replaced, so the viewer meets rows and maps
  // of the same run.
  viewer_.showResults();
  ProgressBar1->hide();
}

// Turns the engine's file count into a percentage of the whole run. In g-factor mode each of the
// four passes has a share of 25, so file 5 of 10 in the first deviation pass gives 5 * 25 / 10 +
// 25 = 37 in integer arithmetic.
void TForm1::showProgress(Pass pass, int passCount, int fileCount) {
  ProgressBar1->setValue(progressPercent(pass, passCount, fileCount, CheckBox1->isChecked()));
  // Painted now: the command runs on, and no user input is processed meanwhile.
  ProgressBar1->repaint();
}

void TForm1::Button2Click() { close(); }

void TForm1::ListBox1Click() { viewer_.choose(); }

void TForm1::Edit_minChange() { viewer_.scaleChanged(); }

// Either field leads to the same call as the other, since minimum and step together define one
// scale.
void TForm1::Edit_disChange() { viewer_.scaleChanged(); }

// The button is not looked at, so whichever one is pressed starts the same drag.
void TForm1::Image1MouseDown(Qt::MouseButton, int x, int y) { viewer_.press(x, y); }

void TForm1::Image1MouseMove(int x, int y) { viewer_.move(x, y); }

// The position of the release is dropped; movement reaches the viewer only through
// Image1MouseMove.
void TForm1::Image1MouseUp(Qt::MouseButton, int, int) { viewer_.release(); }

void TForm1::Button3Click() {
  const std::optional<QString> path = dialogs_.askSaveFileName();
  // An empty optional means no file name was given, and then nothing is saved.
  if (path) viewer_.save(localPath(*path));
}

// The input fields and the legend describe the same scale, so they are shown or hidden as a pair.
void TForm1::showScaleBand(bool shown) {
  GroupBox2->setVisible(shown);
  Panel4->setVisible(shown);
}

// The caption and the value share one label.
void TForm1::setReadoutCaption(const char* caption) { label_SI->setText(QString::fromUtf8(caption)); }

void TForm1::setReadoutPosition(int row, int column) {
  // arg fills the lowest-numbered marker first, so the row takes the first place and the column
  // the second.
  label_pos->setText(QStringLiteral("( X,Y ) = ( %1 , %2 )").arg(row).arg(column));
}

}  // namespace consecutive
