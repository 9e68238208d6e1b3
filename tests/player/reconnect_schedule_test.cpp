// The reconnection schedule of a live channel on a clock of the test's own: when the
// silence becomes "no signal", the growing waits between attempts (from the end of
// each attempt, up to 30 s), an attempt that connects but brings no pictures, and
// pictures that come back.

#include <QTest>
#include <functional>
#include <vector>

#include "device/reconnect_schedule.h"

namespace {

using Step = CReconnectSchedule::Step;

// Polls every 100 ms from fromMs to untilMs; each attempt lasts attemptMs and ends
// as outcome says. The times the attempts began.
std::vector<int64_t> Attempts(CReconnectSchedule& schedule, int64_t& nowMs, int64_t untilMs, int64_t attemptMs,
                              const std::function<bool(int)>& outcome) {
  std::vector<int64_t> begun;
  for (; nowMs <= untilMs; nowMs += 100) {
    if (schedule.Poll(nowMs) != Step::Reconnect) continue;
    begun.push_back(nowMs);
    nowMs += attemptMs;
    schedule.Attempted(nowMs, outcome(static_cast<int>(begun.size())));
  }
  return begun;
}

std::vector<int64_t> Gaps(const std::vector<int64_t>& times, int64_t firstFrom, int64_t attemptMs) {
  std::vector<int64_t> gaps;
  int64_t previousEnd = firstFrom;
  for (int64_t at : times) {
    gaps.push_back(at - previousEnd);
    previousEnd = at + attemptMs;
  }
  return gaps;
}

}  // namespace

class ReconnectScheduleTest : public QObject {
  Q_OBJECT

 private slots:
  void MoreThanFiveSecondsOfSilenceIsNoSignal() {
    CReconnectSchedule schedule(1000);
    QCOMPARE(schedule.Poll(3000), Step::Nothing);
    schedule.FrameArrived(3000);
    QCOMPARE(schedule.Poll(8000), Step::Nothing);  // exactly five seconds
    QVERIFY(!schedule.NoSignal());
    QCOMPARE(schedule.Poll(8001), Step::SignalLost);
    QVERIFY(schedule.NoSignal());
    QCOMPARE(schedule.Poll(8100), Step::Nothing);  // reported once; the first wait runs
    QCOMPARE(schedule.Poll(9000), Step::Nothing);
    QCOMPARE(schedule.Poll(9001), Step::Reconnect);
  }

  // The waits from the signal's loss, then from the end of each failed attempt.
  void WaitsDoubleUpToThirtySeconds() {
    const struct {
      int64_t attemptMs;  // how long each attempt takes (a silent unit: the library's time-out)
    } cases[] = {{0}, {5000}};
    for (const auto& c : cases) {
      CReconnectSchedule schedule(0);
      int64_t now = 0;
      while (schedule.Poll(now) != Step::SignalLost) now += 100;
      const int64_t lostAt = now;
      const auto begun = Attempts(schedule, now, lostAt + 200000, c.attemptMs, [](int) { return false; });
      QVERIFY(begun.size() >= 8);
      const std::vector<int64_t> expected = {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
      QCOMPARE(Gaps({begun.begin(), begun.begin() + 8}, lostAt, c.attemptMs), expected);
      QVERIFY(schedule.NoSignal());
    }
  }

  // A connection that opens is given the silence time to bring pictures before the
  // next, longer, wait; the window stays marked meanwhile.
  void AnOpenedConnectionWithoutPicturesIsRetriedAfterItsChance() {
    CReconnectSchedule schedule(0);
    int64_t now = 5100;
    QCOMPARE(schedule.Poll(now), Step::SignalLost);
    const auto begun = Attempts(schedule, now, 30000, 0, [](int n) { return n == 1; });
    QVERIFY(begun.size() >= 2);
    QCOMPARE(begun[0], int64_t{6100});
    QCOMPARE(begun[1] - begun[0], int64_t{5000 + 2000});
    QVERIFY(schedule.NoSignal());
  }

  void PicturesEndTheNoSignalAndTheWaitsStartAgain() {
    CReconnectSchedule schedule(0);
    int64_t now = 5100;
    QCOMPARE(schedule.Poll(now), Step::SignalLost);
    Attempts(schedule, now, 40000, 0, [](int) { return false; });
    QVERIFY(schedule.WaitMs() > 8000);
    schedule.FrameArrived(now);
    QVERIFY(!schedule.NoSignal());
    QCOMPARE(schedule.WaitMs(), CReconnectSchedule::kFirstWaitMs);
    QCOMPARE(schedule.Poll(now + 5000), Step::Nothing);
    QCOMPARE(schedule.Poll(now + 5001), Step::SignalLost);
    QCOMPARE(schedule.Poll(now + 6001), Step::Reconnect);
    // A frame stamped before the last one does not move the silence back.
    schedule.FrameArrived(now + 6001);
    schedule.FrameArrived(now);
    QCOMPARE(schedule.Poll(now + 6001 + 5000), Step::Nothing);
  }
};

QTEST_APPLESS_MAIN(ReconnectScheduleTest)
#include "reconnect_schedule_test.moc"
