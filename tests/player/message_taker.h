#pragma once

// For tests that run code which shows message boxes: every box that comes is
// answered with OK while the object lives, and its text kept.

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

class MessageTaker : public QObject {
 public:
  MessageTaker() {
    connect(&m_timer, &QTimer::timeout, this, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts << box->text();
        box->accept();
      }
    });
    m_timer.start(20);
  }
  QStringList texts;

 private:
  QTimer m_timer;
};
