#include "extra/map_host.h"

#include <QEvent>
#include <QVBoxLayout>

#include "extra/web_view.h"

MapHost::MapHost(QWidget* main) : QWidget(main), m_main(main) {
  setObjectName("mapHost");
  // The main window moves without moving its children's places on the screen.
  main->installEventFilter(this);
}

MapHost::~MapHost() {
  if (m_main) m_main->removeEventFilter(this);
  delete m_window;  // with its view; null when main already took it
}

WebView& MapHost::MakeView() {
  if (m_view) return *m_view;
  // A tool window stays above the main window, goes with it and has no frame or
  // task-bar entry of its own.
  m_window = new QWidget(m_main, Qt::Tool | Qt::FramelessWindowHint);
  m_window->setObjectName("mapWindow");
  m_window->setAttribute(Qt::WA_ShowWithoutActivating);  // the keys stay with the main window
  m_window->setWindowTitle(m_main ? m_main->windowTitle() : QString());
  auto* layout = new QVBoxLayout(m_window);
  layout->setContentsMargins(0, 0, 0, 0);
  m_view = new WebView(m_window);
  m_view->setObjectName("mapView");
  layout->addWidget(m_view);
  Follow();
  return *m_view;
}

void MapHost::Follow() {
  if (!m_window) return;
  const bool onScreen = isVisible() && !size().isEmpty() && m_main && !m_main->isMinimized();
  if (onScreen) m_window->setGeometry(QRect(mapToGlobal(QPoint(0, 0)), size()));
  if (onScreen != m_window->isVisible()) m_window->setVisible(onScreen);
}

bool MapHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_main) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::WindowStateChange:
        Follow();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MapHost::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!m_view) emit viewWanted();
  Follow();
}

void MapHost::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  Follow();
}

void MapHost::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  Follow();
}

void MapHost::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Follow();
}
