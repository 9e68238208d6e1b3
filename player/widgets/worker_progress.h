#pragma once

// Work that must not hold up the GUI thread (opening and checking recordings, which
// may scan them whole), run on a worker thread of its own while the GUI thread goes
// on. When the work takes longer than a moment a progress dialog shows what it does
// and offers Cancel.
//
// Threads: RunWithProgress runs on the GUI thread and returns once the worker has
// ended; the worker reports through WorkerProgress, whose fields are atomic or
// guarded by its lock, and polls Cancelled() between steps.

#include <QString>
#include <atomic>
#include <functional>
#include <mutex>

class QWidget;

class WorkerProgress {
 public:
  // Step `done` of the total is under way, described by label (worker thread).
  void Report(int done, const QString& label);
  bool Cancelled() const { return m_cancelled.load(); }

  // GUI thread.
  void Cancel() { m_cancelled = true; }
  int Done() const { return m_done.load(); }
  QString Label() const;

 private:
  std::atomic<bool> m_cancelled{false};
  std::atomic<int> m_done{0};
  mutable std::mutex m_labelLock;  // guards m_label; taken alone
  QString m_label;
};

// Runs work(progress) on a worker thread; total is its number of steps. The dialog,
// owned by parent, shows after 400 ms with the cancel text given (for one step the
// bar only shows that the work goes on). True when the work
// ended without being cancelled.
bool RunWithProgress(QWidget* parent, int total, const QString& cancelText,
                     const std::function<void(WorkerProgress&)>& work);
