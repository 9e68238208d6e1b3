// Terminals of JT/T 808 in the player: the settings start the service, a waiting
// terminal is accepted or refused in the device search and the choice is kept, and an
// accepted one is chosen like any unit. Against lumo_jt_sim on loopback.

#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/services/jt_terminals.h"
#include "device/find_device_dialog.h"
#include "player_test_main.h"
#include "recording_fixture.h"

namespace {

// A TCP and UDP port free at the moment.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// The row of that device ID, -1 when there is none.
int RowOf(const QTreeWidget& list, const QString& id) {
  for (int i = 0; i < list.topLevelItemCount(); ++i)
    if (list.topLevelItem(i)->text(1) == id) return i;
  return -1;
}

QString ListFileText() {
  QFile file(QString::fromStdString(TestSettings().File()).section('/', 0, -2) + "/jt808-terminals");
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

class JtTerminalsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    VANLINK_Initialize(-1);
    QVERIFY(TestSettings().CreateFrom(ResourceFolder() + "/config.ini"));
    QString error;
    QVERIFY2(!MakeRecording(m_folder.path(), "live.264", {2, 2, 320, 240, false}, &error).isEmpty(),
             qPrintable(error));
    m_port = FreePort();
    // Off by default; on once the settings say so.
    QCOMPARE(ApplyJt808Settings(TestSettings()), VANLINK_OK);
    QCOMPARE(VANLINK_GetJT808ServicePort(), 0);
    QVERIFY(TestSettings().Write({{&kJt808EnabledKey, "1"}, {&kJt808PortKey, std::to_string(m_port)},
                                  {&kSearchAddressesKey, "127.0.0.1"}}));
    QCOMPARE(ApplyJt808Settings(TestSettings()), VANLINK_OK);
    QCOMPARE(VANLINK_GetJT808ServicePort(), m_port);
  }

  void cleanupTestCase() { VANLINK_UnInitialize(); }

  void WaitingTerminalsAreAcceptedOrRefusedAndTheChoiceKept() {
    struct Case {
      const char* phone;
      bool accept;
    };
    const Case cases[] = {{"013955550001", true}, {"013955550002", false}};
    for (const Case& c : cases) {
      const QString id = QString("JT:") + c.phone;
      QProcess terminal;
      terminal.start(LUMO_JT_SIM, {"--recordings", m_folder.path(), "--port", QString::number(m_port), "--phone",
                                   c.phone, "--plate", "LUMO-\x01" "001", "--heartbeat-s", "2"});
      QVERIFY(terminal.waitForStarted());
      FindDeviceDialog dialog(TestSettings());
      dialog.OnInitDialog();
      QTreeWidget& list = *dialog.List();
      // Searched again until the terminal has registered and waits (each search lists
      // the terminals known when it starts).
      QVERIFY(QTest::qWaitFor(
          [&] {
            if (RowOf(list, id) >= 0) return true;
            list.clear();
            dialog.OnInitDialog();
            QTest::qWait(300);
            return false;
          },
          20000));
      QTreeWidgetItem* row = list.topLevelItem(RowOf(list, id));
      // Shown as text, its control byte gone.
      QCOMPARE(row->text(3), QString("waiting: LUMO-001 LUMO1 LUMO-JT-SIM"));
      list.setCurrentItem(row);
      auto* accept = dialog.findChild<QPushButton*>("jtAccept");
      auto* refuse = dialog.findChild<QPushButton*>("jtRefuse");
      QVERIFY(accept->isEnabled() && refuse->isEnabled());
      QTest::mouseClick(c.accept ? accept : refuse, Qt::LeftButton);
      QVERIFY(ListFileText().contains(QString(c.phone) + (c.accept ? " accepted " : " refused")));
      if (!c.accept) {
        QVERIFY(terminal.waitForFinished(20000));
        QCOMPARE(terminal.exitCode(), 5);  // told it is no terminal of this platform
        continue;
      }
      // Online: a unit of the search, chosen with its channels.
      QVERIFY(QTest::qWaitFor(
          [&] {
            const int at = RowOf(list, id);
            if (at >= 0 && list.topLevelItem(at)->text(3) == "LUMO-001 LUMO1 LUMO-JT-SIM") return true;
            list.clear();
            dialog.OnInitDialog();
            QTest::qWait(300);
            return false;
          },
          20000));
      list.setCurrentItem(list.topLevelItem(RowOf(list, id)));
      QVERIFY(!accept->isEnabled() && refuse->isEnabled());
      dialog.OnOK();
      QCOMPARE(dialog.Chosen().deviceAddress, id);
      QCOMPARE(dialog.Chosen().channelCount, 2);
      terminal.terminate();
      QVERIFY(terminal.waitForFinished(10000));
    }
    // Kept for the next start: what the library is given.
    const std::string list = CJtTerminalList(TestSettings()).LibraryList();
    QVERIFY(list.rfind("013955550001=", 0) == 0);
    QVERIFY(list.find(",-013955550002") != std::string::npos);
  }

 private:
  QTemporaryDir m_folder;
  int m_port = 0;
};

LUMO_PLAYER_TEST_MAIN(JtTerminalsTest)
#include "jt_terminals_test.moc"
