/*
 * Shows the engine's picture in a grid cell: OnPutPixels, on whatever thread it is called, copies
 * pixels into m_picture under m_pictureLock and queues a repaint, and paintEvent draws that image
 * on the GUI thread. Zoom and pan are kept apart from it, under m_viewLock, as a magnification and
 * a corner in fractions of the picture; View hands them out with a revision number, and no pixel
 * is scaled here. Mouse input changes the selection through the owning grid and the view through
 * ZoomAt and PanBy. m_window carries the widget's size to other threads, so it is refreshed after
 * a resize.
 */
#include "mainwnd/video_wnd.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/services/app_texts.h"

#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"

CVideoWnd::CVideoWnd(CPanelWnd* cell_) : QWidget(cell_), cell(cell_) {
  cell->surface = this;  // the cell is a leaf from here on, also for the notification below
  setObjectName("videoSurface");
  setAttribute(Qt::WA_OpaquePaintEvent);  // no erase: the paint covers everything
  setGeometry(0, 0, 0, 0);
  m_window.TakeGeometry();
  show();
  cell->owner->Notify(PANEL_NOTIFY_CREATED, cell);
}

CVideoWnd::~CVideoWnd() {
  // The handle dies before the notification goes out, so whoever handles it no longer finds a live
  // window. The cell is still used here and must outlive this destructor.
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
    // The block ends before ResetZoom takes m_viewLock, because the two locks are never held
    // together.
    std::lock_guard<std::mutex> guard(m_pictureLock);
    m_picture = QImage();
  }
  ResetZoom();
  update();
}

QImage CVideoWnd::ShownPicture() {
  std::lock_guard<std::mutex> guard(m_pictureLock);
  // A picture of another size than the widget counts as none, the same test as in paintEvent. The
  // deep copy shares no buffer with m_picture, which engine threads go on writing.
  return m_picture.size() == size() ? m_picture.copy() : QImage();
}

namespace {

constexpr double kWheelStep = 1.25;  // one notch of the wheel zooms this much
constexpr int kPictureBorder = 2;    // the engine leaves this free on every side

}  // namespace

void CVideoWnd::ClampView() {
  // The share of the picture visible in each direction: at zoom 4 it is 0.25, so the corner may
  // run from 0 to 0.75. At zoom 1 the upper bound is 0, which forces the corner back to the
  // origin.
  const double part = 1.0 / m_zoom;
  m_left = std::clamp(m_left, 0.0, 1.0 - part);
  m_top = std::clamp(m_top, 0.0, 1.0 - part);
}

void CVideoWnd::ZoomAt(double factor, const QPointF& at) {
  // At least 1, so a surface with no room inside its border does not divide by zero.
  const double areaWidth = std::max(width() - 2 * kPictureBorder, 1);
  const double areaHeight = std::max(height() - 2 * kPictureBorder, 1);
  const double fx = std::clamp((at.x() - kPictureBorder) / areaWidth, 0.0, 1.0);
  const double fy = std::clamp((at.y() - kPictureBorder) / areaHeight, 0.0, 1.0);
  {
    std::lock_guard<std::mutex> guard(m_viewLock);
    const double zoom = std::clamp(m_zoom * factor, 1.0, kMaxZoom);
    // At either limit further notches cause neither a new revision nor a repaint.
    if (zoom == m_zoom) return;
    // The point of the picture under the cursor stays under it.
    const double pictureX = m_left + fx / m_zoom, pictureY = m_top + fy / m_zoom;
    m_zoom = zoom;
    // From zoom 1 to 2 with the cursor at fx 0.75, pictureX is 0.75 and the new left is 0.75 -
    // 0.75 / 2 = 0.375.
    m_left = pictureX - fx / zoom;
    m_top = pictureY - fy / zoom;
    // Zooming out near an edge can put the corner outside the picture; the clamp then wins and the
    // point under the cursor shifts.
    ClampView();
    ++m_viewRevision;
  }
  // Called after m_viewLock is released: Zoom() takes the same non-recursive mutex.
  UpdateCursor();
  update();
}

void CVideoWnd::UpdateCursor() {
  if (Zoom() > 1.0)
    setCursor(Qt::OpenHandCursor);  // a zoomed picture is dragged about
  else
    unsetCursor();
}

void CVideoWnd::PanBy(const QPointF& delta) {
  const double areaWidth = std::max(width() - 2 * kPictureBorder, 1);
  const double areaHeight = std::max(height() - 2 * kPictureBorder, 1);
  std::lock_guard<std::mutex> guard(m_viewLock);
  if (m_zoom <= 1.0) return;
  // Dragging right uncovers what lies to the left, hence the minus. With an area 400 pixels wide
  // at zoom 2, a step of 40 pixels moves the corner by 40 / 400 / 2 = 0.05 of the picture.
  m_left -= delta.x() / areaWidth / m_zoom;
  m_top -= delta.y() / areaHeight / m_zoom;
  ClampView();
  ++m_viewRevision;
}

void CVideoWnd::ResetZoom() {
  {
    std::lock_guard<std::mutex> guard(m_viewLock);
    if (m_zoom == 1.0 && m_left == 0.0 && m_top == 0.0) return;
    m_zoom = 1.0;
    m_left = m_top = 0.0;
    ++m_viewRevision;
  }
  UpdateCursor();
}

double CVideoWnd::Zoom() const {
  std::lock_guard<std::mutex> guard(m_viewLock);
  return m_zoom;
}

WindowView CVideoWnd::View() const {
  // Asked before locking, so that no call leaves this class while m_viewLock is held.
  const bool keepShape = cell->owner->KeepPictureShape();
  std::lock_guard<std::mutex> guard(m_viewLock);
  WindowView view;
  view.left = m_left;
  view.top = m_top;
  view.width = view.height = 1.0 / m_zoom;
  view.keepShape = keepShape;
  // The shape setting counts as a change of the view too.
  view.revision = m_viewRevision * 2 + (keepShape ? 1 : 0);
  return view;
}

void CVideoWnd::wheelEvent(QWheelEvent* event) {
  // Qt reports 120 units for a common wheel notch; finer wheels send less, and half a notch then
  // zooms by about 1.118. Turning back gives a negative count and a factor below 1, 0.8 for one
  // notch.
  const double notches = event->angleDelta().y() / 120.0;
  if (notches == 0) return;
  if (cell->owner->Selected() != cell) cell->owner->SelectCell(cell);
  ZoomAt(std::pow(kWheelStep, notches), event->position());
  event->accept();
}

void CVideoWnd::mouseMoveEvent(QMouseEvent* event) {
  // No release handler clears m_dragging, so the button state decides whether the drag still goes
  // on.
  if (m_dragging && (event->buttons() & Qt::LeftButton)) {
    PanBy(event->position() - m_dragAt);
    m_dragAt = event->position();
  }
  event->accept();
}

void CVideoWnd::ShowContextMenu(const QPoint& globalPos) {
  // Shown without a nested event loop: the press that opened it returns at once.
  auto* menu = new QMenu(this);
  // popup() returns while the menu is open, so the menu has to delete itself.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* reset = menu->addAction(AppText(Text::ZoomReset), this, [this] { ResetZoom(); });
  reset->setData(ID_RESET_ZOOM);
  reset->setEnabled(Zoom() > 1.0);
  menu->popup(globalPos);
}

void CVideoWnd::OnPutPixels(int x, int y, const uint32_t* pixels, int width, int height, int pitch) {
  // pitch counts bytes from one row to the next, so a row needs at least width * 4; a negative
  // pitch is dropped too.
  if (!pixels || width <= 0 || height <= 0 || pitch < width * 4) return;
  // Taken from the copy in m_window, because the widget's own geometry belongs to the GUI thread.
  const RECT client = m_window.ClientRect();
  // Clips the block to the client area: x = -10 with width 100 fills columns 0 to 89, and
  // line[column - x] starts at source pixel 10.
  const int left = std::max(x, 0), top = std::max(y, 0);
  const int right = std::min(x + width, static_cast<int>(client.right));
  const int bottom = std::min(y + height, static_cast<int>(client.bottom));
  if (left >= right || top >= bottom) return;
  {
    std::lock_guard<std::mutex> guard(m_pictureLock);
    // After a resize or ClearPicture the image starts anew in the background colour, which shows
    // wherever no pixels have been put yet.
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
  // Only the call that turns the flag from false to true queues a repaint; those that follow
  // before it runs share it.
  if (!m_repaintPending.exchange(true))
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Cleared before update(), so pixels arriving from here on queue a repaint of their own.
          m_repaintPending = false;
          update();
        },
        Qt::QueuedConnection);
}

void CVideoWnd::resizeEvent(QResizeEvent*) {
  // The new size is handed over before the picture is dropped, so that pixels put afterwards
  // allocate it at that size.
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

// Repeated clicks alternate between the leaf and the cell around it: the first selects the leaf,
// the next its parent, the one after that the leaf again.
void CVideoWnd::OnLeftButton() {
  CPanel* grid = cell->owner;
  CPanelWnd* parentCell = cell->parent;
  if (grid->Selected() != cell) {
    // While this cell is its parent's full-view child, the click goes to the parent instead,
    // unless that parent has no parent itself.
    if (parentCell && parentCell->fullViewChild == cell && parentCell->parent)
      grid->SelectCell(parentCell);
    else
      grid->SelectCell(cell);
    return;
  }
  if (!parentCell) return;
  // The root is not selected this way; the leaf directly below it stays selected.
  grid->SelectCell(parentCell != grid->Root() ? parentCell : cell);
}

void CVideoWnd::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) {
    OnLeftButton();
    m_dragging = Zoom() > 1.0;
    m_dragAt = event->position();
  } else if (event->button() == Qt::RightButton && !cell->owner->Notify(PANEL_NOTIFY_RIGHT_BUTTON, cell)) {
    // Reached only when Notify answered zero; any other answer keeps this menu away.
    ShowContextMenu(event->globalPosition().toPoint());
  }
  event->accept();  // the click ends here, it does not reach the main window
}

void CVideoWnd::mouseDoubleClickEvent(QMouseEvent* event) {
  // Notify is asked first, and a nonzero answer suppresses the full-view toggle.
  if (event->button() == Qt::LeftButton && !cell->owner->Notify(PANEL_NOTIFY_DOUBLE_CLICK, cell) && cell->parent)
    cell->parent->ToggleFullView(cell);
  event->accept();
}
