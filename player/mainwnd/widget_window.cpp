/*
 * Turns calls made on a window handle into calls on the widget's owner. Post wraps a message in a
 * CWindowMessageEvent and queues it to this object; Qt hands it to customEvent on the object's own
 * thread, which unpacks it for WindowProc. SendMessage resolves the handle and checks that it is
 * alive, then Send calls WindowProc directly. Move, resize and show events pass through
 * eventFilter, where TakeGeometry refreshes the copies that ClientRect and off-thread ScreenRect
 * calls read.
 */
#include "mainwnd/widget_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QVariant>
#include <QWidget>

namespace {

constexpr char kHandleProperty[] = "lumoWindowHandle";

class CWindowMessageEvent : public QEvent {
 public:
  static QEvent::Type TypeId() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  CWindowMessageEvent(UINT message, WPARAM wParam, LPARAM lParam)
      : QEvent(TypeId()), m_message(message), m_wParam(wParam), m_lParam(lParam) {}

  UINT m_message;
  WPARAM m_wParam;
  LPARAM m_lParam;
};

}  // namespace

void CWindowOwner::OnPutPixels(int, int, const uint32_t*, int, int, int) {}

CWidgetWindow::CWidgetWindow(QWidget* widget, CWindowOwner* owner) : m_widget(widget), m_owner(owner) {
  CWindowMessageEvent::TypeId();  // registered on the GUI thread, before any poster needs it
  TakeGeometry();
  m_widget->installEventFilter(this);
  m_widget->setProperty(kHandleProperty, QVariant::fromValue(static_cast<void*>(this)));
}

CWidgetWindow::~CWidgetWindow() { MarkDestroyed(); }

void CWidgetWindow::MarkDestroyed() {
  // Clearing the flag first makes later posts fail before the queue is emptied; customEvent checks
  // it as well.
  m_alive = false;
  QCoreApplication::removePostedEvents(this);
}

bool CWidgetWindow::IsAlive() const { return m_alive; }

RECT CWidgetWindow::ClientRect() const { return RECT{0, 0, m_width, m_height}; }

RECT CWidgetWindow::ScreenRect() const {
  // Only the GUI thread may ask the widget itself, so other threads get the position from the last
  // TakeGeometry.
  if (QThread::currentThread() == thread() && m_alive) {
    const QPoint origin = m_widget->mapToGlobal(QPoint(0, 0));
    return RECT{origin.x(), origin.y(), origin.x() + m_widget->width(), origin.y() + m_widget->height()};
  }
  return RECT{m_screenX, m_screenY, m_screenX + m_width, m_screenY + m_height};
}

bool CWidgetWindow::Post(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!m_alive) return false;
  // Qt's queue takes ownership of the event and deletes it after delivery.
  QCoreApplication::postEvent(this, new CWindowMessageEvent(message, wParam, lParam));
  return true;
}

void CWidgetWindow::PutPixels(int x, int y, const uint32_t* pixels, int width, int height, int pitch) {
  if (m_alive) m_owner->OnPutPixels(x, y, pixels, width, height, pitch);
}

CWidgetWindow* CWidgetWindow::Of(HWND window) { return dynamic_cast<CWidgetWindow*>(window); }

CWidgetWindow* CWidgetWindow::OfWidget(const QWidget* widget) {
  if (!widget) return nullptr;
  // The property holds a void* made from a CWidgetWindow*, so it must be cast back to that very
  // type: with two bases, a cast to Window* could give a wrong address.
  return static_cast<CWidgetWindow*>(widget->property(kHandleProperty).value<void*>());
}

bool CWidgetWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_widget) {
    switch (event->type()) {
      case QEvent::Resize:
      case QEvent::Move:
      case QEvent::Show:
        TakeGeometry();
        break;
      default:
        break;
    }
  }
  // False lets the widget handle the event as usual.
  return false;
}

void CWidgetWindow::customEvent(QEvent* event) {
  if (event->type() != CWindowMessageEvent::TypeId() || !m_alive) return;
  const auto* message = static_cast<CWindowMessageEvent*>(event);
  m_owner->WindowProc(message->m_message, message->m_wParam, message->m_lParam);
}

LRESULT CWidgetWindow::Send(UINT message, WPARAM wParam, LPARAM lParam) {
  return m_owner->WindowProc(message, wParam, lParam);
}

void CWidgetWindow::TakeGeometry() {
  m_width = m_widget->width();
  m_height = m_widget->height();
  const QPoint origin = m_widget->mapToGlobal(QPoint(0, 0));
  m_screenX = origin.x();
  m_screenY = origin.y();
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWidgetWindow* target = CWidgetWindow::Of(window);
  if (!target || !target->IsAlive()) return 0;
  return target->Send(message, wParam, lParam);
}
