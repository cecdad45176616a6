// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <string>

#include "common/render.h"
#include "measure/difference_engine.h"
#include "measure/diffmap_maps.h"
#include "toolkit/map_view.h"
#include "view/map_viewer.h"
#include "viewer_style.h"

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace toolkit {
class Dialogs;
class ImageControl;
}  // namespace toolkit

namespace diffmap {

// Everything the window keeps for the life of the process.
struct ProgramState {
  DiffMapState engine;  // rawBlock and the fourteen Maps
  // Where a start measures: its maps replace engine's only once the run has
  // completed, so a run that fails leaves the results as they were.
  DiffMapState run;
  QString image1Path;
  QString image2Path;
  QString image1PIPath;
  QString image2PIPath;
  snr::WindowState window;    // set to 1 and 1 when the window is created
  view::ScaleSettings scale;  // scaleMin and scaleStep
  double R = 0.0;
  view::DragState drag;
  snr::Bitmap24 displayBitmap{};
};

// The one instance of the process, allocated once.
ProgramState& programState();

// The window of the difference-map program. What it does with a map is the
// viewer's; the window lends it its controls.
class TForm1 final : public QWidget, private toolkit::FormSurface<TForm1> {
 public:
  TForm1(ProgramState& state, toolkit::Dialogs& dialogs, QWidget* parent = nullptr);

  // Event handlers, each entered through the error guard.
  void FormCreate();
  void CheckBox1Click();
  void Button1Click();  // pick image 1 without PI
  void Button2Click();  // pick image 2 without PI
  void Button3Click();  // pick image 1 with PI
  void Button4Click();  // pick image 2 with PI
  void Button5Click();  // start
  void Button6Click();  // exit
  void Button7Click();  // save the displayed map
  void ListBox1Click();
  void Edit_minChange();
  void Edit_disChange();
  void Image1MouseDown(Qt::MouseButton button, int x, int y);
  void Image1MouseMove(int x, int y);
  void Image1MouseUp(Qt::MouseButton button, int x, int y);

  ProgramState& state() { return state_; }
  // The selected list index, -1 for none.
  int selectedIndex() const override;

  // Controls, by their form names.
  QFrame* Panel1;
  QPushButton* Button1;
  QLabel* Label1;
  QPushButton* Button2;
  QLabel* Label2;
  QCheckBox* CheckBox1;
  QGroupBox* GroupBox1;
  QLabel* Label9;
  QLineEdit* Edit1;
  QPushButton* Button5;
  QPushButton* Button3;
  QLabel* Label3;
  QPushButton* Button4;
  QLabel* Label4;
  QFrame* Panel3;
  toolkit::ImageControl* Image1;
  QFrame* Panel6;
  toolkit::LegendLabels Label_scale;  // Label_scale1 ... Label_scale10
  QFrame* Panel5;
  QLabel* Label10;
  QLabel* ten1;
  QLabel* label_Xpos;
  QLabel* Label11;
  QLabel* ten2;
  QLabel* label_Ypos;
  QLabel* Label12;
  QLabel* ten3;
  QLabel* label_SI;
  QFrame* Panel2;
  QLabel* label_window;
  QListWidget* ListBox1;
  QFrame* Panel4;
  QPushButton* Button7;
  QPushButton* Button6;
  QGroupBox* GroupBox2;
  QLabel* Label7;
  QLabel* Label5;
  QLineEdit* Edit_min;
  QLabel* Label6;
  QLineEdit* Edit_dis;

 private:
  void createControls();
  void connectHandlers();
  template <typename Handler>
  void guarded(Handler&& handler);
  // The pick shared by the four picker buttons.
  void pickImage(QLabel* label, QString& storedPath);

  // FormSurface lends the viewer the controls both windows share; these
  // are this window's own.
  friend toolkit::FormSurface<TForm1>;
  void showScaleBand(bool shown) override;
  void setReadoutCaption(const char* caption) override;
  void setReadoutPosition(int row, int column) override;
  void clearReadout() override;

  ProgramState& state_;
  toolkit::Dialogs& dialogs_;
  view::MapViewer viewer_;
};

}  // namespace diffmap
