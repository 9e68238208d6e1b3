// The unit configuration dialog with the real libvancfg and device library against a
// simulated unit on a loopback address of the test's own: the pages built inside the
// dialog once it shows, a value read, changed and shown changed by a new dialog; no
// unit at all said on every page; the language folder of the message-box language;
// and the two buttons that open it: the live panel's for its unit, the main window's
// Device Config, which first lets the user choose a unit when none is chosen (and
// does not ask again for a unit without a web address).

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "app/services/resource_paths.h"
#include "device/find_device_dialog.h"
#include "device/live_view_panel.h"
#include "device/unit_config_dialog.h"
#include "mainwnd/main_window.h"
#include "player_test_main.h"
#include "take_unit.h"
#include "unit_sim_process.h"
#include "vanlink/vanlink.h"
#include "widgets/image_button.h"

namespace {

constexpr int kWaitMs = 30000;
const char* const kPages[] = {"Channels", "Time", "Network"};

QString Status(QWidget& dialog, const char* page) {
  auto* label = dialog.findChild<QWidget*>(page) ? dialog.findChild<QWidget*>(page)->findChild<QLabel*>("status") : nullptr;
  return label ? label->text() : QString();
}

// Every page's status once none is reading any more.
QStringList SettledStatuses(QWidget& dialog, const QString& reading) {
  QStringList statuses;
  const bool settled = QTest::qWaitFor(
      [&] {
        statuses.clear();
        for (const char* page : kPages) statuses << Status(dialog, page);
        return !statuses.contains(reading) && !statuses.contains(QString());
      },
      kWaitMs);
  return settled ? statuses : QStringList();
}

// Runs `handle` on each modal dialog of type T that comes up while it lives.
template <class T>
class ModalHandler : public QObject {
 public:
  explicit ModalHandler(std::function<void(T&)> handle) : m_handle(std::move(handle)) {
    connect(&m_timer, &QTimer::timeout, this, [this] {
      auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
      // A dialog is marked, not remembered by address: the next may be made at the same one.
      if (!dialog || dialog->property("handled").toBool()) return;
      dialog->setProperty("handled", true);
      ++seen;
      m_handle(*dialog);
    });
    m_timer.start(20);
  }
  int seen = 0;

 private:
  std::function<void(T&)> m_handle;
  QTimer m_timer;
};

}  // namespace

class DeviceConfigTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    VANLINK_Initialize(-1);
    QVERIFY(TestSettings().CreateFrom(ResourceFolder() + "/config.ini"));
    QVERIFY(TestSettings().Write({{&kSearchAddressesKey, TestLoopback(1).toStdString()}, {&kUnitAddressesKey, ""}}));
    m_unit = std::make_unique<CUnitSimProcess>(
        m_folder.path(), QStringList{"--listen", TestLoopback(1), "--id", "CFG", "--channels", "4", "--config",
                                     m_folder.path() + "/unit.xml"});
    QVERIFY2(m_unit->Ready(), m_unit->Output().constData());
    m_reading = PageText("Reading");
    QVERIFY(!m_reading.isEmpty());
  }

  void cleanupTestCase() {
    m_unit.reset();
    VANLINK_UnInitialize();
  }

  void ThePagesReadAndChangeTheUnit() {
    {
      UnitConfigDialog dialog;
      dialog.SetDeviceAddress(TestLoopback(1));
      dialog.show();
      dialog.OnInitDialog();
      QVERIFY(!dialog.findChild<QWidget*>("Channels"));  // the pages come once the window shows
      QTRY_VERIFY(dialog.findChild<QWidget*>("Channels"));
      QCOMPARE(dialog.objectName(), QString("unitConfigDialog"));
      QCOMPARE(dialog.windowTitle(), QString("Config"));
      const QStringList statuses = SettledStatuses(dialog, m_reading);
      QCOMPARE(statuses.size(), 3);
      QCOMPARE(statuses[0], statuses[1]);
      QCOMPARE(statuses[1], statuses[2]);
      QWidget* channels = dialog.findChild<QWidget*>("Channels");
      QCOMPARE(channels->findChild<QLineEdit*>("name3")->text(), QString("CH3"));
      QVERIFY(channels->findChild<QLineEdit*>("name5")->isHidden());  // a 4-channel unit
      QCOMPARE(statuses[0], PageText("ReadDone"));
      channels->findChild<QLineEdit*>("name3")->setText("Cargo");
      channels->findChild<QLineEdit*>("bitrate3")->setText("512");
      // Enter in a field neither sends the page nor reads over what was typed.
      QTest::keyClick(channels->findChild<QLineEdit*>("bitrate3"), Qt::Key_Return);
      QTest::qWait(100);
      QCOMPARE(Status(dialog, "Channels"), PageText("ReadDone"));
      QCOMPARE(channels->findChild<QLineEdit*>("name3")->text(), QString("Cargo"));
      QVERIFY(dialog.isVisible());
      QTest::mouseClick(channels->findChild<QPushButton*>("apply"), Qt::LeftButton);
      QTRY_COMPARE_WITH_TIMEOUT(Status(dialog, "Channels"), PageText("WriteDone"), kWaitMs);
    }
    UnitConfigDialog again;
    again.SetDeviceAddress(TestLoopback(1));
    again.show();
    again.OnInitDialog();
    QTRY_VERIFY(again.findChild<QWidget*>("Channels"));
    QCOMPARE(SettledStatuses(again, m_reading).size(), 3);
    QWidget* channels = again.findChild<QWidget*>("Channels");
    QCOMPARE(channels->findChild<QLineEdit*>("name3")->text(), QString("Cargo"));
    QCOMPARE(channels->findChild<QLineEdit*>("bitrate3")->text(), QString("512"));
  }

  void WithoutAUnitEveryPageSaysSo() {
    UnitConfigDialog dialog;  // the live panel has no unit: an empty address
    dialog.show();
    dialog.OnInitDialog();
    QTRY_VERIFY(dialog.findChild<QWidget*>("Channels"));
    const QStringList statuses = SettledStatuses(dialog, m_reading);
    QCOMPARE(statuses.size(), 3);
    for (const QString& status : statuses) QCOMPARE(status, PageText("Unreachable"));
    for (const char* page : kPages)
      QVERIFY(!dialog.findChild<QWidget*>(page)->findChild<QPushButton*>("apply")->isEnabled());
  }

  void TheLanguageFolderFollowsTheMessageLanguage() {
    QVERIFY(UnitConfigDialog::LanguageFolder().endsWith("/Language/english"));
    QVERIFY(QDir(UnitConfigDialog::LanguageFolder()).exists("vancfg_texts.xml"));
    // Tables that outlive the test: the installed one is used until the program ends.
    static CLanguageX chinese, english;
    chinese.Load((ResourceFolder() + "/Lumo_Player_Language-cn.xml").c_str());
    InstallAppLanguage(&chinese, "Lumo_Player_Language-cn.xml");
    const QString folder = UnitConfigDialog::LanguageFolder();
    english.Load((ResourceFolder() + "/Lumo_Player_Language-en.xml").c_str());
    InstallAppLanguage(&english, "Lumo_Player_Language-en.xml");
    QVERIFY(folder.endsWith("/Language/chinese"));
    QVERIFY(QDir(folder).exists("vancfg_texts.xml"));
  }

  void TheButtonsOpenItForTheUnit() {
    MainWindow window(TestSettings());
    LiveViewPanel* panel = nullptr;
    connect(&window, &MainWindow::initialised, this, [&] { panel = InstallLivePanel(window, TestSettings()); });
    QVERIFY(window.OnInitDialog());
    QVERIFY(panel);
    window.show();

    // No unit: Device Config runs the search; the unit chosen there is configured.
    QStringList addresses;
    ModalHandler<FindDeviceDialog> search([](FindDeviceDialog& dialog) {
      if (!QTest::qWaitFor([&] { return dialog.List()->topLevelItemCount() > 0; }, kWaitMs)) return dialog.OnCancel();
      dialog.List()->setCurrentItem(dialog.List()->topLevelItem(0));
      dialog.OnOK();
    });
    ModalHandler<UnitConfigDialog> config([&](UnitConfigDialog& dialog) {
      const bool pages = QTest::qWaitFor([&] { return dialog.findChild<QWidget*>("Channels") != nullptr; }, kWaitMs);
      if (pages && SettledStatuses(dialog, m_reading).size() == 3) addresses << dialog.DeviceAddress();
      dialog.reject();
    });
    window.Buttons().deviceConfig->click();
    QCOMPARE(search.seen, 1);
    QCOMPARE(addresses, QStringList{TestLoopback(1)});
    QCOMPARE(panel->DeviceId(), QString("CFG"));

    // A unit chosen, without a web address (added by hand): no second search.
    TakeUnitAndWait(*panel, "CFG", TestLoopback(1), "", 4);
    QVERIFY(panel->WebUrl().isEmpty());
    window.Buttons().deviceConfig->click();
    QCOMPARE(search.seen, 1);
    QCOMPARE(addresses, (QStringList{TestLoopback(1), TestLoopback(1)}));

    // The live panel's own button: for its unit.
    panel->ConfigButton()->click();
    QCOMPARE(addresses.size(), 3);
    QCOMPARE(addresses.last(), TestLoopback(1));
    window.OnDestroy();
  }

  void CancellingTheSearchOpensNothing() {
    QVERIFY(TestSettings().Write({{&kSearchAddressesKey, TestLoopback(200).toStdString()}}));  // nobody there
    MainWindow window(TestSettings());
    LiveViewPanel* panel = nullptr;
    connect(&window, &MainWindow::initialised, this, [&] { panel = InstallLivePanel(window, TestSettings()); });
    QVERIFY(window.OnInitDialog());
    window.show();
    ModalHandler<FindDeviceDialog> search([](FindDeviceDialog& dialog) { dialog.OnCancel(); });
    ModalHandler<UnitConfigDialog> config([](UnitConfigDialog& dialog) { dialog.reject(); });
    window.Buttons().deviceConfig->click();
    QCOMPARE(search.seen, 1);
    QCOMPARE(config.seen, 0);
    window.OnDestroy();
    QVERIFY(TestSettings().Write({{&kSearchAddressesKey, TestLoopback(1).toStdString()}}));
  }

 private:
  // A text of the pages, as the dialog's language folder gives it.
  static QString PageText(const QString& id) {
    QFile file(UnitConfigDialog::LanguageFolder() + "/vancfg_texts.xml");
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(file.readAll());
    const QString start = "id=\"" + id + "\">";
    const int at = text.indexOf(start);
    return at < 0 ? QString() : text.mid(at + start.size(), text.indexOf('<', at) - at - start.size());
  }

  QTemporaryDir m_folder;
  std::unique_ptr<CUnitSimProcess> m_unit;
  QString m_reading;
};

LUMO_PLAYER_TEST_MAIN(DeviceConfigTest)
#include "device_config_test.moc"
