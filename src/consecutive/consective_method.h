// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <string>

#include "common/render.h"
#include "measure/consecutive_engine.h"
#include "measure/consecutive_maps.h"
#include "toolkit/map_view.h"
#include "view/map_viewer.h"
#include "viewer_style.h"

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace toolkit {
class Dialogs;
class FolderList;
class ImageControl;
}  // namespace toolkit

namespace consecutive {

// Everything the window keeps for the life of the process.
struct ProgramState {
  ConsecutiveState engine;  // the ten Maps and the file counters
  // Where a start measures: its maps replace engine's only once the run has
  // completed, so a run that fails leaves the results as they were.
  ConsecutiveState run;
  snr::WindowState window;    // WL and WW: 0 and 0 until the first run or drag
  view::ScaleSettings scale;  // scaleMin and scaleStep
  view::DragState drag;
  snr::Bitmap24 displayBitmap{};
};

// The one instance of the process, allocated once.
ProgramState& programState();

// The window of the consecutive-acquisition program. What it does with a
// map is the viewer's; the window lends it its controls.
class TForm1 final : public QWidget, private toolkit::FormSurface<TForm1> {
 public:
  TForm1(ProgramState& state, toolkit::Dialogs& dialogs, QWidget* parent = nullptr);

  // Event handlers, each entered through the error guard.
  void FormCreate();
  void CheckBox1Click();
  void Button1Click();  // start
  void Button2Click();  // exit
  void Button3Click();  // save the displayed map
  void ListBox1Click();
  void Edit_minChange();
  void Edit_disChange();
  void Image1MouseDown(Qt::MouseButton button, int x, int y);
  void Image1MouseMove(int x, int y);
  void Image1MouseUp(Qt::MouseButton button, int x, int y);

  // Controls, by their form names.
  QFrame* Panel1;
  QLabel* Label1;
  QLabel* Label2;
  toolkit::FolderList* DirectoryListBox1;
  toolkit::FolderList* DirectoryListBox2;
  QPushButton* Button1;
  QCheckBox* CheckBox1;
  QGroupBox* GroupBox1;
  QLabel* Label7;
  QLineEdit* edit_rfactor;
  QProgressBar* ProgressBar1;
  QFrame* Panel2;
  toolkit::ImageControl* Image1;
  QListWidget* ListBox1;
  QGroupBox* GroupBox2;
  QLabel* Label5;
  QLabel* Label3;
  QLineEdit* Edit_min;
  QLabel* Label4;
  QLineEdit* Edit_dis;
  QFrame* Panel5;
  QLabel* label_pos;
  QLabel* label_SI;
  QFrame* Panel3;
  QLabel* label_window;
  QFrame* Panel4;
  toolkit::LegendLabels Label_scale;  // Label_scale1 ... Label_scale10
  QFrame* Panel6;
  QPushButton* Button3;
  QPushButton* Button2;

  ProgramState& state() { return state_; }
  // The selected list index, -1 for none.
  int selectedIndex() const override;

 private:
  void createControls();
  void connectHandlers();
  template <typename Handler>
  void guarded(Handler&& handler);
  void showProgress(Pass pass, int passCount, int fileCount);

  // FormSurface lends the viewer the controls both windows share; these
  // are this window's own.
  friend toolkit::FormSurface<TForm1>;
  void showScaleBand(bool shown) override;
  void setReadoutCaption(const char* caption) override;
  void setReadoutPosition(int row, int column) override;

  ProgramState& state_;
  toolkit::Dialogs& dialogs_;
  view::MapViewer viewer_;
};

}  // namespace consecutive
