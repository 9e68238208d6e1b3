// The units' own logins: the live login for a unit without one; set, read back and
// forgotten through the settings file, which stays the user's alone, over a table of
// hostile unit names and logins; Find Device's Login... dialog; a unit query that goes through with the unit's own
// login where the library's is refused (a simulated unit on a loopback address of the
// test's own); and, where a Secret Service answers, the password kept in the keyring
// and nowhere in the file.

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/services/resource_paths.h"
#include "app/services/unit_keyring.h"
#include "app/services/unit_logins.h"
#include "device/find_device_dialog.h"
#include "device/unit_addresses.h"
#include "device/unit_login_dialog.h"
#include "device/unit_query.h"
#include "player_test_main.h"
#include "recording_fixture.h"
#include "unit_sim_process.h"
#include "vanlink/vanlink.h"

namespace {

QByteArray FileText() {
  QFile file(QString::fromStdString(TestSettings().File()));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool OwnerAlone() {
  const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::WriteOther | QFile::ExeOther;
  return !(QFile::permissions(QString::fromStdString(TestSettings().File())) & others);
}

}  // namespace

class UnitLoginsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    VANLINK_Initialize(-1);
    QVERIFY(TestSettings().CreateFrom(ResourceFolder() + "/config.ini"));
  }

  void init() {
    QVERIFY(TestSettings().Write({{&kLiveUserKey, "viewer"}, {&kLivePasswordKey, "live-secret"}}));
  }

  void cleanupTestCase() {
    m_unit.reset();
    VANLINK_UnInitialize();
  }

  void AUnitWithoutOneHasTheLiveLogin() {
    const CUnitLogins logins(TestSettings());
    const LiveLogin login = logins.Get("127.0.0.9");
    QCOMPARE(login.user, std::string("viewer"));
    QCOMPARE(login.password, std::string("live-secret"));
    QCOMPARE(logins.Where("127.0.0.9"), CUnitLogins::Place::None);
    // The live login changed: so does the login of a unit without its own.
    QVERIFY(TestSettings().Write({{&kLivePasswordKey, "other"}}));
    QCOMPARE(logins.Get("127.0.0.9").password, std::string("other"));
  }

  void LoginsAreKeptInTheFileTheUsersAlone() {
    // A file that others could read is made the user's alone by the first write.
    const QString file = QString::fromStdString(TestSettings().File());
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    struct Case {
      const char* unit;
      LiveLogin login;
    };
    const Case cases[] = {
        {"127.0.0.1", {"operator", "s3cret"}},
        {"BUS-12", {"a b", "  blanks around  "}},
        {"]=;#,\"[x]", {"quote\"", "\"wholly quoted\""}},           // a unit's name that could end a key
        {"<img src=x onerror=alert(1)>", {"用户", "密码 ü"}},        // not ASCII
        {"127.0.0.2", {"u", ""}},                                   // an empty password
        {"LONG", {std::string(63, 'u'), std::string(63, 'p')}},     // the longest a unit takes
    };
    CUnitLogins logins(TestSettings());
    for (const Case& c : cases) QVERIFY2(logins.Set(c.unit, c.login), c.unit);
    QVERIFY(OwnerAlone());
    QCOMPARE(logins.Units().size(), std::size(cases));
    for (const Case& c : cases) {
      // Read back through another store, as the next start would.
      const LiveLogin read = CUnitLogins(CSettings(TestSettings().File())).Get(c.unit);
      QVERIFY2(read.user == c.login.user && read.password == c.login.password, c.unit);
      QCOMPARE(logins.Where(c.unit), CUnitLogins::Place::SettingsFile);
    }
    // A second login replaces the first; the others stay.
    QVERIFY(logins.Set("BUS-12", {"second", "pass"}));
    QCOMPARE(logins.Get("BUS-12").user, std::string("second"));
    QCOMPARE(logins.Units().size(), std::size(cases));
    // Logins a unit cannot take are refused and change nothing.
    for (const LiveLogin& bad : {LiveLogin{"line\nbreak", "p"}, LiveLogin{"u", "tab\t"},
                                 LiveLogin{std::string(64, 'u'), "p"}, LiveLogin{"u", std::string(64, 'p')}}) {
      QVERIFY(!logins.Set("BUS-12", bad));
      QVERIFY(!logins.Error().empty());
      QCOMPARE(logins.Get("BUS-12").user, std::string("second"));
    }
    // Forgotten (also by an empty user name), a unit has the live login again.
    for (const Case& c : cases) {
      QVERIFY(c.unit[0] == 'L' ? logins.Set(c.unit, {"", "ignored"}) : logins.Forget(c.unit));
      QCOMPARE(logins.Get(c.unit).password, std::string("live-secret"));
      QCOMPARE(logins.Where(c.unit), CUnitLogins::Place::None);
    }
    QVERIFY(logins.Units().empty());
    QVERIFY2(!FileText().contains("s3cret"), FileText().constData());
    QVERIFY(OwnerAlone());
  }

  void ForgettingARememberedUnitForgetsItsLogin() {
    QVERIFY(RememberUnit(TestSettings(), "127.0.0.3"));
    CUnitLogins logins(TestSettings());
    QVERIFY(logins.Set("127.0.0.3", {"own", "own-secret"}));
    QVERIFY(ForgetRememberedUnit(TestSettings(), "127.0.0.3"));
    QCOMPARE(logins.Where("127.0.0.3"), CUnitLogins::Place::None);
    QVERIFY(!FileText().contains("own-secret"));
  }

  void FindDeviceSetsTheChosenUnitsLogin() {
    FindDeviceDialog search(TestSettings());
    search.OnInitDialog();
    search.findChild<QLineEdit*>("unitAddress")->setText(TestLoopback(3));
    QVERIFY(search.AddByHand());
    auto* button = search.findChild<QPushButton*>("unitLogin");
    QVERIFY(button && button->isEnabled());
    QString title;
    bool hidden = false;
    // Answers the dialog once it is up.
    std::function<void()> answer = [&] {
      auto* dialog = qobject_cast<UnitLoginDialog*>(QApplication::activeModalWidget());
      if (!dialog) return QTimer::singleShot(10, answer);
      title = dialog->windowTitle();
      auto* password = dialog->findChild<QLineEdit*>("unitLoginPassword");
      hidden = password->echoMode() == QLineEdit::Password;
      dialog->findChild<QLineEdit*>("unitLoginUser")->setText("own");
      password->setText("dialog-secret");
      dialog->findChild<QPushButton*>("ok")->click();
    };
    QTimer::singleShot(0, answer);
    button->click();
    QVERIFY(hidden);
    QVERIFY(!title.contains("secret") && !title.contains(TestLoopback(3)));
    const LiveLogin own = CUnitLogins(TestSettings()).Get(TestLoopback(3).toStdString());
    QCOMPARE(own.user, std::string("own"));
    QCOMPARE(own.password, std::string("dialog-secret"));
    QVERIFY(ForgetRememberedUnit(TestSettings(), TestLoopback(3)));
  }

  void AQueryGoesThroughWithTheUnitsOwnLogin() {
    QString error;
    QVERIFY2(!MakeRecording(m_folder.path(), "live.264", {1, 2, 320, 240, false}, &error).isEmpty(), qPrintable(error));
    m_unit = std::make_unique<CUnitSimProcess>(
        m_folder.path(), QStringList{"--listen", TestLoopback(1), "--user", "own", "--password", "own-secret"});
    QVERIFY2(m_unit->Ready(), m_unit->Output().constData());
    const std::string unit = TestLoopback(1).toStdString();
    const LiveLogin live = TestSettings().Login();
    QCOMPARE(VANLINK_SetLogin(live.user.c_str(), live.password.c_str()), 0);
    QCOMPARE(QueryUnit(unit), VANLINK_ERR_USER);  // the live login is refused
    CUnitLogins logins(TestSettings());
    QVERIFY(logins.Set(unit, {"own", "own-secret"}));
    QCOMPARE(QueryUnit(unit), VANLINK_OK);
    QVERIFY(logins.Forget(unit));
    QCOMPARE(QueryUnit(unit), VANLINK_ERR_USER);
  }

  void WithAKeyringNoPasswordIsInTheFile() {
    bool answered = false, available = false;
    CUnitKeyring::Probe([&](bool keyring) {
      answered = true;
      available = keyring;
    });
    QVERIFY(QTest::qWaitFor([&] { return answered; }, 10000));  // the probe's own bound is shorter
    if (!available) QSKIP("no Secret Service answers here: the settings file serves, as tested above");
    CUnitLogins logins(TestSettings());
    QVERIFY(logins.Set("KEYRING-UNIT", {"kept", "in-the-keyring-only"}));
    QVERIFY(QTest::qWaitFor([&] { return logins.Where("KEYRING-UNIT") == CUnitLogins::Place::Keyring; }, 10000));
    QVERIFY(!FileText().contains("in-the-keyring-only"));
    QCOMPARE(logins.Get("KEYRING-UNIT").password, std::string("in-the-keyring-only"));
    // A later start reads it back from the keyring.
    bool found = false;
    QString password;
    CUnitKeyring::Read("KEYRING-UNIT", [&](bool kept, const QString& text) {
      found = kept;
      password = text;
      answered = false;
    });
    QVERIFY(QTest::qWaitFor([&] { return !answered; }, 10000));
    QVERIFY(found);
    QCOMPARE(password, QString("in-the-keyring-only"));
    QVERIFY(logins.Forget("KEYRING-UNIT"));
  }

 private:
  QTemporaryDir m_folder;
  std::unique_ptr<CUnitSimProcess> m_unit;
};

LUMO_PLAYER_TEST_MAIN(UnitLoginsTest)
#include "unit_logins_test.moc"
