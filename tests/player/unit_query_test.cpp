// The unit query of the live view: the answer rule over a table of answers, and the
// question asked of simulated units on loopback addresses of the test's own, with
// the library's login right and wrong, and of an address where no unit listens.

#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/services/app_texts.h"
#include "device/unit_query.h"
#include "device/unit_trouble.h"
#include "player_test_main.h"
#include "recording_fixture.h"
#include "unit_sim_process.h"
#include "vanlink/vanlink.h"

class UnitQueryTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    VANLINK_Initialize(-1);
    QString error;
    QVERIFY2(!MakeRecording(m_folder.path(), "live.264", {1, 2, 320, 240, false}, &error).isEmpty(), qPrintable(error));
    m_unit = std::make_unique<CUnitSimProcess>(
        m_folder.path(), QStringList{"--listen", TestLoopback(1), "--user", "viewer", "--password", "s3cret"});
    QVERIFY2(m_unit->Ready(), m_unit->Output().constData());
  }

  void cleanupTestCase() {
    m_unit.reset();
    VANLINK_UnInitialize();
  }

  void OnlyResultOneIsYes() {
    const struct {
      const char* answer;
      bool yes;
    } cases[] = {
        {R"(<VariCfgSec Action="DEVICE_QUERY" Result="1"><stVersion/></VariCfgSec>)", true},
        {R"(<?xml version="1.0"?><VariCfgSec Result="1"/>)", true},
        {R"(<VariCfgSec Result="0"/>)", false},
        {R"(<VariCfgSec Result="11"/>)", false},
        {R"(<VariCfgSec Result=""/>)", false},
        {R"(<VariCfgSec Result=" 1"/>)", false},
        {R"(<VariCfgSec result="1"/>)", false},  // names are case-sensitive
        {R"(<VariCfgSec/>)", false},
        {R"(<Other Result="1"/>)", false},
        {R"(<VariCfgSec Result="1">)", false},  // does not parse
        {R"(<!DOCTYPE VariCfgSec [<!ENTITY one "1">]><VariCfgSec Result="&one;"/>)", false},  // no DTD
        {R"(<!DOCTYPE VariCfgSec><VariCfgSec Result="1"/>)", false},
        {"", false},
        {"garbage", false},
    };
    for (const auto& c : cases) QVERIFY2(IsUnitQueryAnswerYes(c.answer) == c.yes, c.answer);
  }

  void AsksTheUnitWithTheLibrarysLogin() {
    const std::string unit = TestLoopback(1).toStdString();
    QCOMPARE(VANLINK_SetLogin("viewer", "s3cret"), 0);
    QCOMPARE(QueryUnit(unit), VANLINK_OK);
    QCOMPARE(VANLINK_SetLogin("viewer", "wrong"), 0);
    QCOMPARE(QueryUnit(unit), VANLINK_ERR_USER);  // said as such, not as a silent unit
    QCOMPARE(UnitFailureText(VANLINK_ERR_USER, "BUS-1"),
             QString("The unit BUS-1 refused the login: wrong user name or password."));
    QCOMPARE(VANLINK_SetLogin("viewer", "s3cret"), 0);
    QCOMPARE(QueryUnit(TestLoopback(2).toStdString()), VANLINK_ERR_CONNECT);  // nobody listens there
    QCOMPARE(UnitFailureText(VANLINK_ERR_CONNECT, "BUS-1"), AppText(Text::UnitNoAnswer));
    QVERIFY(QueryUnit("") != VANLINK_OK);
  }

 private:
  QTemporaryDir m_folder;
  std::unique_ptr<CUnitSimProcess> m_unit;
};

LUMO_PLAYER_TEST_MAIN(UnitQueryTest)
#include "unit_query_test.moc"
