#pragma once

// The report-style list of the player (the main window's file list, the remote
// recordings panel's results): rows of 20 pixels that it paints itself, over a
// background picture tiled from the top-left corner of row 0 so that it scrolls with
// the rows; its header is a ReportHeader; a row dragged out of the list is reported
// with the point where the button was let go (rowReleased). GUI thread.
//
// Rows are the top-level items; a row's item data is the UserRole value of its
// column 0.

#include <QImage>
#include <QPoint>
#include <QStringList>
#include <QTreeWidget>

#include "widgets/report_header.h"

class ReportList : public QTreeWidget {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 20;

  // A list control named name (its object name).
  ReportList(const QString& name, QWidget* parent);

  // Releases the old picture and loads the image file (BMP, JPEG, PNG, GIF) as the
  // new one, then repaints. A file that cannot be loaded leaves the list without a
  // picture; the result says whether it loaded.
  bool SetBackgroundImage(const QString& path);

  // Item data of a row (-1 when the row does not exist or carries none).
  int ItemData(int row) const;
  // The text of a row's column; empty when either does not exist.
  QString ItemText(int row, int column) const;

  ReportHeader* Header() const { return m_header; }
  // The header's titles and the columns' labels at once.
  void SetColumnTitles(const QStringList& titles);
  const QImage& Background() const { return m_background; }  // null: none
  // The row being dragged, -1 none.
  int DragRow() const { return m_dragRow; }
  // Selected rows highlighted without the focus too.
  void SetShowSelectionAlways(bool always) { m_showSelectionAlways = always; }
  bool ShowSelectionAlways() const { return m_showSelectionAlways; }

 signals:
  // Local paths dropped from a file manager (only while acceptDrops() is on).
  void filesDropped(const QStringList& paths);
  // The left button was let go at screenPoint: after dragging row out of the list,
  // or (row -1) after a click without a drag.
  void rowReleased(int row, const QPoint& screenPoint);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Paints the tiled picture over rect (viewport pixels), the tiles aligned on the
  // top-left corner of row 0.
  void TileBackground(QPainter& painter, const QRect& rect) const;
  // Twice the width of one space in the list's font.
  int TextInset() const;
  // The local paths a drag carries, files or not.
  static QStringList LocalPaths(const QMimeData* data);

  ReportHeader* m_header;  // owned by the list
  QImage m_background;
  int m_dragRow = -1;
  bool m_showSelectionAlways = false;
  QPoint m_pressPoint;
  int m_pressRow = -1;  // the row under the last left press, -1 none
};
