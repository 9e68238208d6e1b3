/*
 * Keeps one notice per window as a direct child: Show finds or makes it, fills it, places it at
 * the bottom right and starts the hide timer. The timer and the close button merely hide it, so
 * the next Show uses the same object again. An event filter on the window moves a visible notice
 * when the window is resized.
 */
#include "widgets/notice_bar.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "app/services/app_texts.h"

NoticeBar::NoticeBar(QWidget* window) : QFrame(window) {
  setObjectName("notice");
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(250, 248, 220));
  colours.setColor(QPalette::WindowText, QColor(20, 20, 20));
  setPalette(colours);
  auto* row = new QHBoxLayout(this);
  m_text = new QLabel(this);
  m_text->setObjectName("noticeText");
  // File names that look like markup are shown literally.
  m_text->setTextFormat(Qt::PlainText);
  m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_open = new QPushButton(this);
  m_open->setObjectName("noticeOpenFolder");
  auto* close = new QPushButton(QString::fromUtf8("×"), this);
  close->setObjectName("noticeClose");
  close->setFlat(true);
  row->addWidget(m_text, 1);
  row->addWidget(m_open);
  row->addWidget(close);
  m_hide = new QTimer(this);
  m_hide->setSingleShot(true);
  m_hide->setInterval(kShownMs);
  connect(m_hide, &QTimer::timeout, this, &QWidget::hide);
  connect(close, &QPushButton::clicked, this, &QWidget::hide);
  connect(m_open, &QPushButton::clicked, this, &NoticeBar::OpenFolder);
  window->installEventFilter(this);
}

NoticeBar* NoticeBar::Show(QWidget* window, const QString& text, const QString& folder) {
  // Direct children only, so a notice inside a nested widget is not taken for this window's.
  auto* notice = window->findChild<NoticeBar*>(QString(), Qt::FindDirectChildrenOnly);
  if (!notice) notice = new NoticeBar(window);
  notice->m_text->setText(text);
  notice->m_folder = folder;
  notice->m_open->setText(AppText(Text::OpenFolder));
  notice->m_open->setVisible(!folder.isEmpty());
  // Placed after the text and the button's visibility are set, because both feed sizeHint().
  notice->Place();
  notice->show();
  notice->raise();
  // Starting a running timer begins its interval again, so a replacing notice gets the full time.
  notice->m_hide->start();
  return notice;
}

QString NoticeBar::Text() const { return m_text->text(); }

void NoticeBar::OpenFolder() {
  if (!m_folder.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(m_folder));
}

void NoticeBar::Place() {
  const QWidget* window = parentWidget();
  // Leaves 10 pixels at either side: in a window 600 wide, a hint of 700 becomes 580 with its left
  // edge at 10.
  const int width = std::min(sizeHint().width(), window->width() - 20);
  // heightForWidth is not positive when the height does not depend on the width; the hint serves
  // then.
  const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
  setGeometry(window->width() - width - 10, window->height() - height - 10, width, height);
}

bool NoticeBar::eventFilter(QObject* watched, QEvent* event) {
  // A hidden notice can be skipped, since Show places it again.
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) Place();
  return QFrame::eventFilter(watched, event);
}
