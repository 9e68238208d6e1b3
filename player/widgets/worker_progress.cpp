#include "widgets/worker_progress.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <memory>
#include <thread>

namespace {

constexpr qint64 kShowAfterMs = 400;

}  // namespace

void WorkerProgress::Report(int done, const QString& label) {
  {
    std::lock_guard<std::mutex> guard(m_labelLock);
    m_label = label;
  }
  m_done = done;
}

QString WorkerProgress::Label() const {
  std::lock_guard<std::mutex> guard(m_labelLock);
  return m_label;
}

bool RunWithProgress(QWidget* parent, int total, const QString& cancelText,
                     const std::function<void(WorkerProgress&)>& work) {
  WorkerProgress progress;
  QEventLoop loop;
  std::thread worker([&] {
    work(progress);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });

  // The dialog only once the work has taken a while: quick work shows nothing.
  std::unique_ptr<QProgressDialog> dialog;
  QElapsedTimer running;
  running.start();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!dialog && running.elapsed() >= kShowAfterMs) {
      dialog = std::make_unique<QProgressDialog>(parent);
      dialog->setWindowModality(Qt::WindowModal);
      dialog->setCancelButtonText(cancelText);
      // One step has no steps to count: the bar then only shows that work goes on.
      dialog->setRange(0, total > 1 ? total : 0);
      dialog->setAutoClose(false);
      dialog->setAutoReset(false);
      QObject::connect(dialog.get(), &QProgressDialog::canceled, [&progress] { progress.Cancel(); });
      dialog->show();
    }
    if (!dialog) return;
    dialog->setLabelText(progress.Label());
    if (total > 1) dialog->setValue(progress.Done());
  });
  poll.start(50);
  loop.exec();  // until the worker's quit arrives
  worker.join();
  poll.stop();
  return !progress.Cancelled();
}
