// The live panel's choice of a unit against simulated units whose query answer is
// Result "0", "11" or "" (lumo_unit_sim --query-result) on loopback addresses of the
// test's own: each is refused with message 5087 and the unit chosen before stays, its
// shown channel too; a unit that answers "1" is taken.

#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "app/services/resource_paths.h"
#include "live_window.h"
#include "mainwnd/panel.h"
#include "playback_test_support.h"
#include "player_test_main.h"
#include "recording_fixture.h"
#include "take_unit.h"
#include "unit_sim_process.h"

namespace {

// The index ties everything together: entry i is answered by unit BAD-i on TestLoopback(2 + i), so
// the loops' bound of 3 must change with this list.
const char* const kResults[] = {"0", "11", ""};

}  // namespace

class UnitAnswerTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    VANLINK_Initialize(-1);
    QVERIFY(TestSettings().CreateFrom(ResourceFolder() + "/config.ini"));
    QString error;
    QVERIFY2(!MakeRecording(m_folder.path(), "live.264", {1, 2, 320, 240, false}, &error).isEmpty(), qPrintable(error));
    // The one unit started without --query-result; it takes loopback 1, which is why the others
    // start at 2.
    m_units.push_back(std::make_unique<CUnitSimProcess>(
        m_folder.path(), QStringList{"--listen", TestLoopback(1), "--id", "GOOD", "--channels", "4"}));
    for (int i = 0; i < 3; ++i)
      m_units.push_back(std::make_unique<CUnitSimProcess>(
          m_folder.path(), QStringList{"--listen", TestLoopback(2 + i), "--id", QString("BAD-%1").arg(i),
                                       "--query-result", kResults[i]}));
    // Waited for only after every unit has been created; a unit that isn't ready fails the test
    // with its own output.
    for (const auto& unit : m_units) QVERIFY2(unit->Ready(), unit->Output().constData());
  }

  void cleanupTestCase() {
    // The simulated units go before the library is shut down, not later with the test object's
    // members.
    m_units.clear();
    VANLINK_UnInitialize();
  }

  void OnlyResultOneTakesTheUnit() {
    CLiveWindow live(TestSettings());
    QVERIFY(live.Ready());
    LiveViewPanel* panel = live.panel;
    MessageCatcher messages;
    TakeUnitAndWait(*panel, "GOOD", TestLoopback(1), "", 4);
    QCOMPARE(panel->DeviceId(), QString("GOOD"));
    panel->ToggleChannel(1);
    QVERIFY(panel->ChannelOpen(1));
    // Still no message after the good unit, so whatever the loop catches comes from a refused one.
    QCOMPARE(messages.texts, QStringList());
    for (int i = 0; i < 3; ++i) {
      // Asks for 8 channels where GOOD has 4, so a refused unit's count leaking into the grid
      // would show in the window count below.
      TakeUnitAndWait(*panel, QString("BAD-%1").arg(i), TestLoopback(2 + i), "", 8);
      QCOMPARE(messages.texts, QStringList{AppText(Text::UnitNoAnswer)});
      QCOMPARE(messages.captions, QStringList{AppText(Text::MessageCaption)});
      // Emptied each round, since the comparisons expect exactly one text and one caption;
      // otherwise the second round would find two.
      messages.texts.clear();
      messages.captions.clear();
      QCOMPARE(panel->DeviceId(), QString("GOOD"));
      QCOMPARE(panel->DeviceAddress(), TestLoopback(1));
      QVERIFY2(panel->ChannelOpen(1), kResults[i]);
      QCOMPARE(live.window.Grid()->GetWindowCount(), 4);
    }
  }

 private:
  // Declared before the units that are given its path, so it is destroyed after them.
  QTemporaryDir m_folder;
  std::vector<std::unique_ptr<CUnitSimProcess>> m_units;
};

LUMO_PLAYER_TEST_MAIN(UnitAnswerTest)
#include "unit_answer_test.moc"
