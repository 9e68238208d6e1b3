#pragma once

// The map's place beside the grid, and the native window that holds the web view.
// The place is a plain child of the main window, laid out and shown by it like any
// other; the view lives in a frameless top-level window of its own (a tool window of
// the main window) kept over the place. A web view turns the window it is in over to
// OpenGL composition, so the main window never holds one: its grid is drawn on the
// raster path whether the map was ever shown or not. The view, and with it the web
// engine, is made only when the place is first shown (viewWanted()); a hidden map
// costs nothing. GUI thread only.

#include <QPointer>
#include <QWidget>

class WebView;

class MapHost : public QWidget {
  Q_OBJECT

 public:
  // main lays out and shows the place; it outlives the host.
  explicit MapHost(QWidget* main);
  ~MapHost() override;

  // The view in the host's window, made on the first call.
  WebView& MakeView();
  // The view, or null before it is made.
  WebView* View() const { return m_view; }
  // The window that holds the view, or null before it is made.
  QWidget* ViewWindow() const { return m_window; }

 signals:
  // The place was shown while there is no view yet: whoever owns the map decides
  // whether to make it (MakeView) now.
  void viewWanted();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The view's window over the place, shown while the place is on screen.
  void Follow();

  QPointer<QWidget> m_main;
  QPointer<QWidget> m_window;  // the view's own top-level window, a child of main
  QPointer<WebView> m_view;    // a child of m_window
};
