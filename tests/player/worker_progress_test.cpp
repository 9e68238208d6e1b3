// Work run off the GUI thread with a progress dialog: where it runs, the dialog that
// shows once it takes long, and cancelling it.

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "player_test_main.h"
#include "widgets/worker_progress.h"

class WorkerProgressTest : public QObject {
  Q_OBJECT

 private slots:
  void QuickWorkRunsOnAWorkerWithoutADialog() {
    QWidget owner;
    std::thread::id ranOn;
    bool dialogSeen = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] { dialogSeen |= owner.findChild<QProgressDialog*>() != nullptr &&
                                                                   owner.findChild<QProgressDialog*>()->isVisible(); });
    look.start(5);
    QVERIFY(RunWithProgress(&owner, 1, "Cancel", [&](WorkerProgress& progress) {
      ranOn = std::this_thread::get_id();
      progress.Report(0, "quick");
    }));
    QVERIFY(ranOn != std::this_thread::get_id());
    QVERIFY(!dialogSeen);
  }

  // One file's scan has no steps to count; several files count them.
  void ALongScanShowsItsProgressAndCancels() {
    const struct {
      int total;
      int maximum;
      int value;
    } cases[] = {{4, 4, 2}, {1, 0, 0}};
    for (const auto& c : cases) {
      QWidget owner;
      owner.show();
      QString label;
      int maximum = -1, value = -1;
      std::atomic<bool> sawCancel{false};
      QTimer answer;
      QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = owner.findChild<QProgressDialog*>();
        if (!dialog || !dialog->isVisible() || dialog->labelText().isEmpty()) return;
        label = dialog->labelText();
        maximum = dialog->maximum();
        value = std::max(dialog->value(), 0);
        dialog->findChild<QPushButton*>()->click();
      });
      answer.start(20);
      // The GUI thread goes on while the work runs: the timer above fires meanwhile.
      const bool finished = RunWithProgress(&owner, c.total, "Cancel", [&](WorkerProgress& progress) {
        progress.Report(c.total / 2, "Checking big.264 ...");
        while (!progress.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sawCancel = true;
      });
      QVERIFY(!finished);
      QVERIFY(sawCancel);
      QCOMPARE(label, QString("Checking big.264 ..."));
      QCOMPARE(maximum, c.maximum);
      QCOMPARE(value, c.value);
    }
  }
};

LUMO_PLAYER_TEST_MAIN(WorkerProgressTest)
#include "worker_progress_test.moc"
