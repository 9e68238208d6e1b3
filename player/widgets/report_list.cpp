/*
 * Turns a tree widget into a flat list that paints its own rows, reports row drags and takes
 * dropped files. A repaint runs in two stages: paintEvent covers what the rows leave free, then
 * the base class calls drawRow for the visible rows, and both align the picture through
 * TileBackground. Column positions come from the header, so the cells follow its scrolling, order
 * and widths. Press, move and release share m_pressRow and m_dragRow, which carry a drag from its
 * start to the rowReleased signal. The three drop handlers share one test, LocalPaths.
 */
#include "widgets/report_list.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QUrl>


namespace {

// Every row is 20 pixels high; the list paints the rows itself.
class FixedRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Only the height is fixed; the width stays the one the text asks for.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), ReportList::kRowHeight);
  }
};

// Qt::Alignment from a column's header format: right, centre, else left.
Qt::Alignment ColumnAlignment(int format) {
  // Right is tested before centre, and a format with neither flag, such as 0, falls through to
  // left.
  if (format & Qt::AlignRight) return Qt::AlignRight;
  if (format & Qt::AlignHCenter) return Qt::AlignHCenter;
  return Qt::AlignLeft;
}

void DrawCellText(QPainter* painter, const QRect& rect, const QString& text, Qt::Alignment alignment) {
  // A column narrower than its insets gives a width of zero or less, and nothing is drawn.
  if (rect.width() <= 0 || text.isEmpty()) return;
  const QString shown = painter->fontMetrics().elidedText(text, Qt::ElideRight, rect.width());
  painter->drawText(rect, static_cast<int>(alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

}  // namespace

ReportList::ReportList(const QString& name, QWidget* parent) : QTreeWidget(parent), m_header(new ReportHeader(this)) {
  setObjectName(name);
  setHeader(m_header);
  setItemDelegate(new FixedRowDelegate(this));
  // This lets the view measure one row and use its height for all, which holds because the
  // delegate gives every row the same height.
  setUniformRowHeights(true);
  setRootIsDecorated(false);
  setIndentation(0);
  setAllColumnsShowFocus(true);
  setAcceptDrops(false);
  // The rows paint everything; the viewport itself is never erased.
  viewport()->setAutoFillBackground(false);
  // Qt then expects each paint to cover every pixel, so paintEvent and drawRow must leave no gap
  // between them, or old pixels stay visible.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

bool ReportList::SetBackgroundImage(const QString& path) {
  m_background = QImage();
  QImage loaded(path);
  // RGB32 has no alpha, so the tiles cover what was there before, as a viewport that is not erased
  // needs.
  if (!loaded.isNull()) m_background = loaded.convertToFormat(QImage::Format_RGB32);
  viewport()->update();
  return !m_background.isNull();
}

void ReportList::SetColumnTitles(const QStringList& titles) {
  m_header->SetTitles(std::vector<QString>(titles.begin(), titles.end()));
  // The labels also create missing columns, and drawRow reads its alignments from the header item
  // they belong to.
  setHeaderLabels(titles);
}

int ReportList::ItemData(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  if (!item) return -1;
  const QVariant data = item->data(0, Qt::UserRole);
  // A stored 0 is returned as 0; a stored -1 looks the same as no data.
  return data.isValid() ? data.toInt() : -1;
}

QString ReportList::ItemText(int row, int column) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item && column >= 0 && column < columnCount() ? item->text(column) : QString();
}

int ReportList::TextInset() const { return 2 * fontMetrics().horizontalAdvance(QLatin1Char(' ')); }

void ReportList::TileBackground(QPainter& painter, const QRect& rect) const {
  if (m_background.isNull() || rect.isEmpty()) return;
  // Row 0's top-left corner, wherever scrolling has moved it.
  const QRect first = topLevelItemCount() > 0 ? visualRect(model()->index(0, 0)) : QRect();
  // Scrolled 30 pixels to the right, the picture starts at x = -30.
  const int originX = -m_header->offset();
  const int originY = first.isValid() ? first.top() : 0;
  // Finds the last tile edge at or before value. With an origin of -60, a step of 50 and value 0,
  // the offset 60 gives one step, so the edge is -10. Negative offsets are rounded down by hand
  // because integer division rounds towards zero: an offset of -10 must give -1 step, or the strip
  // before the origin would stay unpainted.
  auto floorTo = [](int value, int origin, int step) {
    const int offset = value - origin;
    return origin + (offset >= 0 ? offset / step : -((-offset + step - 1) / step)) * step;
  };
  painter.save();
  // The first and last tiles usually reach beyond rect; the clip keeps them off the neighbouring
  // rows.
  painter.setClipRect(rect);
  for (int y = floorTo(rect.top(), originY, m_background.height()); y <= rect.bottom(); y += m_background.height())
    for (int x = floorTo(rect.left(), originX, m_background.width()); x <= rect.right(); x += m_background.width())
      painter.drawImage(x, y, m_background);
  painter.restore();
}

void ReportList::paintEvent(QPaintEvent* event) {
  {
    // What the rows do not cover: the picture's tiles continued, or the window colour.
    QPainter painter(viewport());
    const QRect area = viewport()->rect();
    int rowsBottom = 0;
    // bottom() is the last pixel inside the row, hence the + 1. Five rows from the top end at 100.
    if (const int rows = topLevelItemCount(); rows > 0) rowsBottom = visualRect(model()->index(rows - 1, 0)).bottom() + 1;
    // When the rows reach past the viewport the height is zero or negative, and TileBackground
    // returns at once for such an empty rectangle.
    const QRect below(area.left(), std::max(rowsBottom, 0), area.width(), area.bottom() + 1 - std::max(rowsBottom, 0));
    if (m_background.isNull())
      painter.fillRect(area, palette().color(QPalette::Base));
    else
      TileBackground(painter, below);
  }
  // The block above has already ended its painter; the base class opens its own on the viewport,
  // which takes only one at a time.
  QTreeWidget::paintEvent(event);
}

void ReportList::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int row = index.row();
  const QTreeWidgetItem* item = topLevelItem(row);
  if (!item) return;
  // Without the focus the selection still exists in the model but is not shown, unless
  // m_showSelectionAlways is set.
  const bool highlighted =
      selectionModel()->isRowSelected(row, index.parent()) && (hasFocus() || m_showSelectionAlways);
  const QRect bounds = option.rect;
  const int inset = TextInset();
  const QPalette& colours = palette();

  painter->save();
  // Background: the tiles or the window colour over the row's width of the client area.
  const QRect rowArea = QRect(0, bounds.top(), viewport()->width(), bounds.height()).intersected(viewport()->rect());
  // The strip runs over the viewport's whole width, so the space right of the last column is
  // covered too.
  if (!m_background.isNull())
    TileBackground(*painter, rowArea);
  else
    painter->fillRect(rowArea, colours.color(QPalette::Base));

  // Column 0: its label rectangle, the highlight filling it when highlighted.
  const int firstColumn = m_header->logicalIndex(0);
  // The leftmost column on screen, which need not be logical column 0 if sections have been moved.
  QRect label(m_header->sectionViewportPosition(firstColumn), bounds.top(), m_header->sectionSize(firstColumn),
              bounds.height());
  painter->setFont(font());
  if (highlighted) {
    painter->fillRect(label, colours.color(QPalette::Highlight));
    painter->setPen(colours.color(QPalette::HighlightedText));
  } else {
    painter->setPen(colours.color(QPalette::Text));
  }
  // With a space 4 pixels wide the inset is 8, so a label 100 wide leaves 88 for text: 4 free on
  // the left, 8 on the right.
  const QRect firstText = label.adjusted(inset / 2, 0, -inset, 0);
  DrawCellText(painter, firstText, item->text(firstColumn), Qt::AlignLeft);

  // Further columns, left to right.
  for (int visual = 1; visual < m_header->count(); ++visual) {
    const int column = m_header->logicalIndex(visual);
    if (m_header->isSectionHidden(column)) continue;
    const QRect cell(m_header->sectionViewportPosition(column), bounds.top(), m_header->sectionSize(column),
                     bounds.height());
    if (cell.width() <= 0) continue;
    if (m_background.isNull()) painter->fillRect(cell, colours.color(QPalette::Base));
    if (highlighted) {
      painter->fillRect(cell, colours.color(QPalette::Highlight));
      painter->setPen(colours.color(QPalette::HighlightedText));
    } else {
      painter->setPen(colours.color(QPalette::Text));
    }
    // The header item's alignment rules the whole column; an item's own alignment is not used.
    const int format = headerItem() ? headerItem()->textAlignment(column) : 0;
    DrawCellText(painter, cell.adjusted(inset, 0, -inset, 0), item->text(column), ColumnAlignment(format));
  }

  // The focus rectangle round the label of the current row.
  if (hasFocus() && currentIndex().isValid() && currentIndex().row() == row) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    // initFrom has set the rectangle to the whole widget, so the label must be put in after it.
    focus.rect = label;
    focus.backgroundColor = colours.color(highlighted ? QPalette::Highlight : QPalette::Base);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, this);
  }
  painter->restore();
}

void ReportList::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    m_pressPoint = event->position().toPoint();
    const QModelIndex at = indexAt(m_pressPoint);
    // A press on empty space stores -1, and no drag can start from it.
    m_pressRow = at.isValid() ? at.row() : -1;
  }
  QTreeWidget::mousePressEvent(event);
}

void ReportList::mouseMoveEvent(QMouseEvent* event) {
  if (m_dragRow >= 0) return;  // a row is being dragged: the list's selection stays as it is
  // The distance is the sum of both axes: with a threshold of 10, moving 6 across and 4 down
  // starts the drag.
  if ((event->buttons() & Qt::LeftButton) && m_pressRow >= 0 &&
      (event->position().toPoint() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
    // The drag begins: the list keeps the mouse until the button is let go.
    m_dragRow = m_pressRow;
    viewport()->grabMouse(QCursor(Qt::PointingHandCursor));
    return;
  }
  QTreeWidget::mouseMoveEvent(event);
}

void ReportList::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // The grab ends before the signal goes out, so a slot that opens a window finds the mouse
    // free.
    if (m_dragRow >= 0) viewport()->releaseMouse();
    const QPoint screen = viewport()->mapToGlobal(event->position().toPoint());
    // The row is copied and the state cleared before the signal, so a slot calling DragRow() gets
    // -1 and must use the argument.
    const int row = m_dragRow;
    m_dragRow = -1;
    m_pressRow = -1;
    // Every release is reported, a click without a drag as row -1.
    emit rowReleased(row, screen);
  }
  // The base class still handles the event after the slots have run, so a slot must not delete the
  // list.
  QTreeWidget::mouseReleaseEvent(event);
}

QStringList ReportList::LocalPaths(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  // The order is kept and other URLs are left out, so a mixed drag is accepted for its local paths
  // alone.
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();  // whoever takes them says which cannot be used
  return paths;
}

void ReportList::dragEnterEvent(QDragEnterEvent* event) {
  if (LocalPaths(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
}

void ReportList::dragMoveEvent(QDragMoveEvent* event) {
  // The same test as on entry, so the answer does not change while the drag moves across the list.
  if (LocalPaths(event->mimeData()).isEmpty())
    event->ignore();
  else
    event->acceptProposedAction();
}

void ReportList::dropEvent(QDropEvent* event) {
  // The base class is not called, so the tree never inserts or moves items of its own on a drop.
  const QStringList paths = LocalPaths(event->mimeData());
  if (paths.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  emit filesDropped(paths);
}
