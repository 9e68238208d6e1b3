#pragma once

// A video surface: the child window of a leaf cell whose handle the engine draws
// into from its own threads (PutPixels may come from any thread), painted grey when
// nothing is drawn. Mouse clicks select the cell and notify the grid's owner; a
// double-click runs the full-view cycle.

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
  // Forgets the last picture drawn, so the surface shows its background again.
  void ClearPicture();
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

 private:
  void OnLeftButton();

  CWidgetWindow m_window{this, this};
  // Guards m_picture. Engine threads write into it, the GUI thread paints from it and
  // drops it on a resize. Taken alone, never with another lock.
  std::mutex m_pictureLock;
  QImage m_picture;                         // what the engine drew; null: nothing
  std::atomic<bool> m_repaintPending{false};  // a repaint is queued for the GUI thread
};
