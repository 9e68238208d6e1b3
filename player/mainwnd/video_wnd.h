#pragma once

// A video surface: the child window of a leaf cell whose handle the engine draws
// into from its own threads (PutPixels may come from any thread), painted grey when
// nothing is drawn. Mouse clicks select the cell and notify the grid's owner; a
// double-click runs the full-view cycle. The mouse wheel zooms the picture about the
// cursor (up to 8x), dragging pans it, and the right button's menu resets it: the
// engine draws the part of the picture the surface's view names (Window::View).

#include <QImage>
#include <QWidget>
#include <atomic>
#include <mutex>

#include "mainwnd/widget_window.h"

class CPanelWnd;

class CVideoWnd : public QWidget, public CWindowOwner {
  Q_OBJECT

 public:
  // A visible child of cell with an empty rectangle; notifies PANEL_NOTIFY_CREATED.
  explicit CVideoWnd(CPanelWnd* cell);
  // Notifies PANEL_NOTIFY_DESTROYING; the handle is dead from the start.
  ~CVideoWnd() override;

  HWND Handle() { return &m_window; }
  // Forgets the last picture drawn, so the surface shows its background again, and
  // its zoom.
  void ClearPicture();
  // What the surface shows now (as the engine drew it); null when nothing.
  QImage ShownPicture();

  static constexpr double kMaxZoom = 8.0;
  static constexpr int ID_RESET_ZOOM = 32790;  // the right button's menu
  // Zooms by factor about a point of the surface (its pixels), within 1x..8x.
  void ZoomAt(double factor, const QPointF& at);
  // Moves a zoomed picture with the cursor by delta pixels of the surface.
  void PanBy(const QPointF& delta);
  void ResetZoom();
  double Zoom() const;
  WindowView View() const override;
  // Moves the surface and hands the new size to the engine's side at once.
  void Place(const QRect& rect);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnPutPixels(int x, int y, const uint32_t* pixels, int width, int height, int pitch) override;

  CPanelWnd* const cell;  // the leaf cell that owns the surface

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void OnLeftButton();
  void ShowContextMenu(const QPoint& globalPos);
  // Keeps the shown part inside the picture; under m_viewLock.
  void ClampView();
  // The hand over a zoomed picture, the arrow otherwise.
  void UpdateCursor();

  CWidgetWindow m_window{this, this};
  // Guards m_picture. Engine threads write into it, the GUI thread paints from it and
  // drops it on a resize. Taken alone, never with another lock.
  std::mutex m_pictureLock;
  QImage m_picture;                         // what the engine drew; null: nothing
  std::atomic<bool> m_repaintPending{false};  // a repaint is queued for the GUI thread
  // Guards the zoom below. The GUI thread changes it, the engine's threads read it
  // through View(). Taken alone, never with another lock.
  mutable std::mutex m_viewLock;
  double m_zoom = 1.0;                   // 1 .. kMaxZoom
  double m_left = 0.0, m_top = 0.0;      // the shown part's corner, in fractions of the picture
  unsigned m_viewRevision = 0;           // counts the changes
  QPointF m_dragAt;                      // GUI thread: where the last drag step was
  bool m_dragging = false;               // GUI thread: the left button pans a zoomed picture
};
