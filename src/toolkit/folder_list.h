// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QTreeWidget>
#include <functional>

namespace toolkit {

// A folder list: the path from the root down to the opened folder, then the
// opened folder's sub-folders. The opened folder starts as the process's
// current folder and changes only when the user opens an entry, by double
// click or by Enter; a single click or the arrow keys only highlight.
// Opening a folder also makes it the process's current folder. Each list
// keeps its own opened folder. A name too long for the list is cut with
// "…"; every entry shows its whole name as a tooltip.
class FolderList final : public QTreeWidget {
 public:
  explicit FolderList(QWidget* parent);

  // The opened folder, as an absolute path.
  const QString& directory() const { return directory_; }

  // Opens a folder as a double click on its entry would. A folder that no
  // longer exists is not opened; the list is then refreshed.
  void openFolder(const QString& path);

  void setRowHeight(int pixels);

 private:
  void fill();
  QString directory_;
  int rowHeight_ = 16;
};

}  // namespace toolkit
