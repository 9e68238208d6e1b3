#pragma once

// The window handle of a Qt widget: a Window (platform/window.h) that the engine and
// the device library may use from any thread, while the widget itself lives on the
// GUI thread. A posted message becomes a Qt event carrying (message, wParam, lParam)
// and reaches the owner's WindowProc on the GUI thread; a sent message calls it at
// once (GUI thread only).

#include <QObject>
#include <atomic>

#include "platform/window.h"

class QWidget;

using LRESULT = intptr_t;

// What a widget with a window handle does with what arrives through it.
class CWindowOwner {
 public:
  virtual ~CWindowOwner() = default;
  // A sent or posted message; GUI thread.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // Pixels for the client area (bytes B, G, R, unused); any thread. Default: dropped.
  virtual void OnPutPixels(int x, int y, const uint32_t* pixels, int width, int height, int pitch);
  // What of a picture drawn into the window to show; any thread. Default: all of it.
  virtual WindowView View() const { return {}; }
};

class CWidgetWindow : public QObject, public Window {
 public:
  // Both outlive this object; it is made on the GUI thread.
  CWidgetWindow(QWidget* widget, CWindowOwner* owner);
  ~CWidgetWindow() override;

  // Called first thing in the owner's destructor: from then on the handle is dead.
  void MarkDestroyed();

  bool IsAlive() const override;
  RECT ClientRect() const override;
  RECT ScreenRect() const override;
  bool Post(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PutPixels(int x, int y, const uint32_t* pixels, int width, int height, int pitch) override;
  WindowView View() const override { return m_alive ? m_owner->View() : WindowView{}; }

  // Delivers a message to the owner at once; GUI thread.
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam);
  // Copies the widget's geometry for other threads; GUI thread. Resizes of a shown
  // widget arrive by themselves; whoever resizes a hidden widget calls this.
  void TakeGeometry();

  QWidget* Widget() const { return m_widget; }
  // The widget window behind a handle, or null when the handle is not one.
  static CWidgetWindow* Of(HWND window);
  // The widget window a widget carries, or null.
  static CWidgetWindow* OfWidget(const QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void customEvent(QEvent* event) override;

 private:
  QWidget* m_widget;
  CWindowOwner* m_owner;
  // Written on the GUI thread, read from any thread.
  std::atomic<bool> m_alive{true};
  std::atomic<int> m_width{0}, m_height{0}, m_screenX{0}, m_screenY{0};
};

// Delivers a message synchronously to the owner of a widget window (GUI thread);
// 0 when the handle is null, dead or not a widget window.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
