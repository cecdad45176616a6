// SPDX-License-Identifier: Apache-2.0
#include "folder_list.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QStyle>
#include <QStyledItemDelegate>

namespace toolkit {

namespace {

// Holds the entry's absolute path, since its text is only the last part of it.
constexpr int kPathRole = Qt::UserRole;

// Fixes the height of every row.
class RowHeightDelegate final : public QStyledItemDelegate {
 public:
  // The height is kept by reference, so the delegate follows later changes to the caller's
  // variable; a temporary passed here would dangle.
  RowHeightDelegate(QObject* parent, const int& height) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(height_);
    return size;
  }

 private:
  const int& height_;
};

}  // namespace

FolderList::FolderList(QWidget* parent) : QTreeWidget(parent), directory_(QDir::currentPath()) {
  setHeaderHidden(true);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setIndentation(10);
  // The view may measure one row for all, which holds because the delegate gives every row the
  // same height.
  setUniformRowHeights(true);
  setIconSize(QSize(12, 12));
  // The entries are always open: no expand or collapse marks.
  setStyleSheet(QStringLiteral("QTreeView::branch { image: none; border-image: none; }"));
  setItemDelegate(new RowHeightDelegate(this, rowHeight_));
  // toString() makes a separate copy of the path, which is needed because openFolder() refills the
  // list and so deletes the activated item.
  connect(this, &QTreeWidget::itemActivated, this,
          [this](QTreeWidgetItem* item, int) { openFolder(item->data(0, kPathRole).toString()); });
  fill();
}

void FolderList::setRowHeight(int pixels) {
  rowHeight_ = pixels;
  // The delegate already sees the new height; the view must lay out again to ask for it.
  doItemsLayout();
}

void FolderList::openFolder(const QString& path) {
  const QFileInfo info(path);
  // directory_ changes only once the process has entered the folder; on failure the old one is
  // listed afresh.
  if (info.isDir() && QDir::setCurrent(info.absoluteFilePath())) directory_ = QDir::currentPath();
  fill();
}

void FolderList::fill() {
  clear();
  const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
  const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);

  // The chain from the root to the opened folder, each entry a child of the
  // one before, all expanded.
  QStringList chain;
  // For /data/qa the chain becomes "/", "/data", "/data/qa". It is never empty, as the folder is
  // added before the test for the root.
  for (QDir dir(directory_);;) {
    chain.prepend(dir.absolutePath());
    if (dir.isRoot() || !dir.cdUp()) break;
  }
  QTreeWidgetItem* parent = nullptr;
  QTreeWidgetItem* opened = nullptr;
  for (const QString& path : chain) {
    // fileName() is empty for the root, so its path is shown instead.
    const QString name = QDir(path).isRoot() ? path : QFileInfo(path).fileName();
    auto* item = parent == nullptr ? new QTreeWidgetItem(this) : new QTreeWidgetItem(parent);
    item->setText(0, name);
    item->setToolTip(0, name);
    item->setData(0, kPathRole, path);
    item->setIcon(0, openIcon);
    item->setExpanded(true);
    parent = item;
    opened = item;
  }
  // parent is now the opened folder's entry, the last of the chain, so the sub-folders go below
  // it.
  const QDir dir(directory_);
  for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    auto* item = new QTreeWidgetItem(parent);
    item->setText(0, name);
    item->setToolTip(0, name);
    item->setData(0, kPathRole, dir.absoluteFilePath(name));
    item->setIcon(0, closedIcon);
  }
  if (opened != nullptr) {
    // clear() removed the former current entry, so the highlight is set again.
    setCurrentItem(opened);
    scrollToItem(opened);
  }
}

}  // namespace toolkit
