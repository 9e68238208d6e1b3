#include "widgets/worker_progress.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <thread>

void CWorkerProgress::Report(int done, const QString& label) {
  {
    std::lock_guard<std::mutex> guard(m_labelLock);
    m_label = label;
  }
  m_done = done;
}

QString CWorkerProgress::Label() const {
  std::lock_guard<std::mutex> guard(m_labelLock);
  return m_label;
}

bool RunWithProgress(QWidget* parent, int total, const QString& cancelText,
                     const std::function<void(CWorkerProgress&)>& work) {
  CWorkerProgress progress;
  QEventLoop loop;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    work(progress);
    finished = true;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });

  QProgressDialog dialog(parent);
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setCancelButtonText(cancelText);
  dialog.setRange(0, total);
  dialog.setMinimumDuration(400);
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  QObject::connect(&dialog, &QProgressDialog::canceled, [&progress] { progress.Cancel(); });
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    dialog.setLabelText(progress.Label());
    dialog.setValue(progress.Done());  // shows the dialog once the minimum duration has passed
  });
  poll.start(50);
  dialog.setValue(0);
  if (!finished) loop.exec();
  worker.join();
  poll.stop();
  return !progress.Cancelled();
}
