#include "mainwnd/video_wnd.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"

CVideoWnd::CVideoWnd(CPanelWnd* cell_) : QWidget(cell_), cell(cell_) {
  cell->surface = this;  // the cell is a leaf from here on, also for the notification below
  setObjectName(QString::number(kPanelCellId));
  setAttribute(Qt::WA_OpaquePaintEvent);  // no erase: the paint covers everything
  setGeometry(0, 0, 0, 0);
  m_window.TakeGeometry();
  show();
  cell->owner->Notify(PANEL_NOTIFY_CREATED, cell);
}

CVideoWnd::~CVideoWnd() {
  m_window.MarkDestroyed();
  cell->owner->Notify(PANEL_NOTIFY_DESTROYING, cell);
}

LRESULT CVideoWnd::WindowProc(UINT, WPARAM, LPARAM) { return 0; }

void CVideoWnd::Place(const QRect& rect) {
  // A cell lower than its title strip leaves the surface empty, never negative.
  setGeometry(rect.x(), rect.y(), std::max(rect.width(), 0), std::max(rect.height(), 0));
  m_window.TakeGeometry();
}

void CVideoWnd::ClearPicture() {
  {
    std::lock_guard<std::mutex> guard(m_pictureLock);
    m_picture = QImage();
  }
  update();
}

void CVideoWnd::OnPutPixels(int x, int y, const uint32_t* pixels, int width, int height, int pitch) {
  if (!pixels || width <= 0 || height <= 0 || pitch < width * 4) return;
  const RECT client = m_window.ClientRect();
  const int left = std::max(x, 0), top = std::max(y, 0);
  const int right = std::min(x + width, static_cast<int>(client.right));
  const int bottom = std::min(y + height, static_cast<int>(client.bottom));
  if (left >= right || top >= bottom) return;
  {
    std::lock_guard<std::mutex> guard(m_pictureLock);
    if (m_picture.width() != client.right || m_picture.height() != client.bottom) {
      m_picture = QImage(client.right, client.bottom, QImage::Format_RGB32);
      m_picture.fill(ToQColor(cell->owner->VideoBackColor()));
    }
    const auto* source = reinterpret_cast<const uint8_t*>(pixels);
    for (int row = top; row < bottom; ++row) {
      const auto* line = reinterpret_cast<const uint32_t*>(source + static_cast<ptrdiff_t>(row - y) * pitch);
      auto* target = reinterpret_cast<uint32_t*>(m_picture.scanLine(row));
      // The unused byte becomes opaque alpha, as Format_RGB32 expects.
      for (int column = left; column < right; ++column) target[column] = line[column - x] | 0xFF000000u;
    }
  }
  if (!m_repaintPending.exchange(true))
    QMetaObject::invokeMethod(
        this,
        [this] {
          m_repaintPending = false;
          update();
        },
        Qt::QueuedConnection);
}

void CVideoWnd::resizeEvent(QResizeEvent*) {
  m_window.TakeGeometry();
  std::lock_guard<std::mutex> guard(m_pictureLock);
  m_picture = QImage();  // a picture of the old size is not shown stretched
}

void CVideoWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  std::lock_guard<std::mutex> guard(m_pictureLock);
  if (m_picture.size() == size()) {
    painter.drawImage(0, 0, m_picture);
    return;
  }
  painter.fillRect(rect(), ToQColor(cell->owner->VideoBackColor()));
}

void CVideoWnd::OnLeftButton() {
  CPanel* grid = cell->owner;
  CPanelWnd* parentCell = cell->parent;
  if (grid->Selected() != cell) {
    if (parentCell && parentCell->fullViewChild == cell && parentCell->parent)
      grid->SelectCell(parentCell);
    else
      grid->SelectCell(cell);
    return;
  }
  if (!parentCell) return;
  grid->SelectCell(parentCell != grid->Root() ? parentCell : cell);
}

void CVideoWnd::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (event->button() == Qt::LeftButton)
    OnLeftButton();
  else if (event->button() == Qt::RightButton)
    cell->owner->Notify(PANEL_NOTIFY_RIGHT_BUTTON, cell);
  event->accept();  // the click ends here, it does not reach the main window
}

void CVideoWnd::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && !cell->owner->Notify(PANEL_NOTIFY_DOUBLE_CLICK, cell) && cell->parent)
    cell->parent->ToggleFullView(cell);
  event->accept();
}
