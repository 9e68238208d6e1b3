// The device search dialog against simulated units on loopback addresses of the
// test's own (the search addresses setting points there; nothing is broadcast): rows
// in the order of the answers, OK, double-click and Cancel, units added by hand and
// remembered, units dialled in to the login service, and the end of a failed search.

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

#include "device/find_device_dialog.h"
#include "device/unit_addresses.h"
#include "player_test_main.h"
#include "recording_fixture.h"
#include "unit_sim_process.h"

namespace {

// The rows' texts, column by column.
QList<QStringList> Rows(const QTreeWidget& list) {
  QList<QStringList> rows;
  for (int i = 0; i < list.topLevelItemCount(); ++i) {
    QStringList row;
    for (int column = 0; column < 4; ++column) row << list.topLevelItem(i)->text(column);
    rows << row;
  }
  return rows;
}

// Keeps the event loop running while it waits, for at most 15 seconds, and returns false on a
// timeout. More rows than count also satisfy it, so a test of an exact number has to compare the
// size itself.
bool WaitForRows(const QTreeWidget& list, int count) {
  return QTest::qWaitFor([&] { return list.topLevelItemCount() >= count; }, 15000);
}

// Presses OK on the next message box and gives back its text.
void AnswerNextMessage(QString* text) {
  // Has to be called before the code that opens the box, because that code blocks until the box is
  // closed. The zero timer then fires inside the box's own event loop.
  QTimer::singleShot(0, [text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // With no message box in front yet, the timer is set again, so text must stay valid until a
    // box has been answered.
    if (!box) return AnswerNextMessage(text);
    *text = box->text();
    box->accept();
  });
}

}  // namespace

class FindDeviceTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    VANLINK_Initialize(-1);
    QVERIFY(TestSettings().CreateFrom(ResourceFolder() + "/config.ini"));
    QString error;
    // Made before the units start, in the folder that both of them are given.
    m_recording = MakeRecording(m_folder.path(), "live.264", {1, 2, 320, 240, false}, &error);
    QVERIFY2(!m_recording.isEmpty(), qPrintable(error));
    // UNIT-A gets no web address, so its row must show one built from its network address; UNIT-B
    // brings its own. The channel counts differ so that a mix-up of the two records would show.
    m_unitA = std::make_unique<CUnitSimProcess>(
        m_folder.path(), QStringList{"--listen", TestLoopback(1), "--id", "UNIT-A", "--channels", "4"});
    m_unitB = std::make_unique<CUnitSimProcess>(
        m_folder.path(), QStringList{"--listen", TestLoopback(2), "--id", "UNIT-B", "--channels", "8", "--web-url",
                                     "http://unit-b/"});
    QVERIFY2(m_unitA->Ready(), m_unitA->Output().constData());
    QVERIFY2(m_unitB->Ready(), m_unitB->Output().constData());
  }

  void init() {
    // The settings outlive a single test: some tests point the search at an address where nobody
    // answers, and units added by hand are stored. Both values are therefore written again before
    // each test.
    QVERIFY(TestSettings().Write({{&kSearchAddressesKey, (TestLoopback(1) + "," + TestLoopback(2)).toStdString()},
                                  {&kUnitAddressesKey, ""}}));
  }

  void cleanupTestCase() {
    // The unit processes end before the library is shut down.
    m_unitA.reset();
    m_unitB.reset();
    VANLINK_UnInitialize();
  }

  void ListsEveryAnsweringUnitAndHandsBackTheSelectedOne() {
    FindDeviceDialog dialog(TestSettings());
    dialog.OnInitDialog();
    QCOMPARE(dialog.windowTitle(), AppText(Text::FindDevice));
    QVERIFY(dialog.Searching());
    QVERIFY(WaitForRows(*dialog.List(), 2));
    // A unit answers once: with the library's search stopped (no callback of it runs
    // afterwards) and everything it reported delivered to the dialog, no more rows came.
    VANLINK_StopSearchDevice();
    QCoreApplication::sendPostedEvents(&dialog);
    QList<QStringList> rows = Rows(*dialog.List());
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0][0], QString("1"));
    QCOMPARE(rows[1][0], QString("2"));
    std::sort(rows.begin(), rows.end(), [](const QStringList& a, const QStringList& b) { return a[1] < b[1]; });
    QCOMPARE(rows[0].mid(1), (QStringList{"UNIT-A", TestLoopback(1), "http://" + TestLoopback(1) + "/"}));
    QCOMPARE(rows[1].mid(1), (QStringList{"UNIT-B", TestLoopback(2), "http://unit-b/"}));

    QTreeWidgetItem* unitB = dialog.List()->findItems("UNIT-B", Qt::MatchExactly, 1).value(0);
    QVERIFY(unitB);
    // A double-click anywhere in the list takes the selected row, as OK does.
    dialog.List()->setCurrentItem(unitB);
    emit dialog.List()->itemDoubleClicked(unitB, 0);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.Chosen().deviceId, QString("UNIT-B"));
    QCOMPARE(dialog.Chosen().deviceAddress, TestLoopback(2));
    QCOMPARE(dialog.Chosen().webUrl, QString("http://unit-b/"));
    QCOMPARE(dialog.Chosen().channelCount, 8);
    QCOMPARE(dialog.List()->topLevelItemCount(), 0);  // every row and its record gone
    QVERIFY(!dialog.Searching());
  }

  void OkWithoutSelectionAndCancelGiveNoUnit() {
    for (bool ok : {true, false}) {
      FindDeviceDialog dialog(TestSettings());
      dialog.OnInitDialog();
      QVERIFY(WaitForRows(*dialog.List(), 1));
      dialog.List()->clearSelection();
      if (ok) {
        dialog.OnOK();
      } else {
        dialog.List()->setCurrentItem(dialog.List()->topLevelItem(0));
        dialog.OnCancel();
      }
      QCOMPARE(dialog.result(), int(ok ? QDialog::Accepted : QDialog::Rejected));
      QVERIFY(dialog.Chosen().deviceId.isEmpty() && dialog.Chosen().deviceAddress.isEmpty());
      QCOMPARE(dialog.Chosen().channelCount, 0);
      QCOMPARE(dialog.List()->topLevelItemCount(), 0);
    }
  }

  // A failed search ends the listing; the rows found stay selectable, later answers
  // are not listed. A channel count byte of 0xFF reads as -1.
  void AFailedSearchKeepsItsRows() {
    QVERIFY(TestSettings().Write({{&kSearchAddressesKey, TestLoopback(200).toStdString()}}));  // nobody there
    FindDeviceDialog dialog(TestSettings());
    dialog.OnInitDialog();
    DeviceInfoRecord unit{};
    std::strcpy(unit.deviceId, "ODD");
    std::strcpy(unit.deviceAddress, "127.0.0.77");
    unit.channelCount = static_cast<int8_t>(0xFF);
    dialog.OnFound(&unit, 0);
    dialog.OnFound(nullptr, -1);
    QVERIFY(!dialog.Searching());
    dialog.OnFound(&unit, 0);
    QCOMPARE(dialog.List()->topLevelItemCount(), 1);
    dialog.List()->setCurrentItem(dialog.List()->topLevelItem(0));
    dialog.OnOK();
    QCOMPARE(dialog.Chosen().deviceId, QString("ODD"));
    QCOMPARE(dialog.Chosen().channelCount, -1);
  }

  void AUnitAddedByHandIsRememberedAndCheckedFirst() {
    QVERIFY(TestSettings().Write({{&kSearchAddressesKey, TestLoopback(200).toStdString()}}));
    {
      FindDeviceDialog dialog(TestSettings());
      dialog.OnInitDialog();
      auto* address = dialog.findChild<QLineEdit*>("unitAddress");
      for (const char* bad : {"", "not an address!", "1.2.3.4; rm -rf /", "a/b"}) {
        address->setText(bad);
        QString message;
        AnswerNextMessage(&message);
        QVERIFY(!dialog.AddByHand());
        QCOMPARE(message, AppText(Text::UnitAddressInvalid));
      }
      QCOMPARE(dialog.List()->topLevelItemCount(), 0);
      for (const char* good : {"127.0.0.9", "BUS-17"}) {
        address->setText(good);
        QVERIFY(dialog.AddByHand());
      }
      QCOMPARE(Rows(*dialog.List()).value(1), (QStringList{"2", "BUS-17", "BUS-17", ""}));
      dialog.OnOK();
      QCOMPARE(dialog.Chosen().deviceAddress, QString("BUS-17"));
    }
    QCOMPARE(RememberedUnits(TestSettings()), (QStringList{"127.0.0.9", "BUS-17"}));
    FindDeviceDialog again(TestSettings());
    again.OnInitDialog();
    QCOMPARE(Rows(*again.List()).value(0), (QStringList{"1", "127.0.0.9", "127.0.0.9", ""}));
    again.OnCancel();
  }

  // A unit added by hand is asked at once: the one there gives its ID and channel
  // count, the one that is not says so with the time of the try; either can be removed.
  void UnitsAddedByHandSayWhetherTheyAnswered() {
    QVERIFY(TestSettings().Write({{&kSearchAddressesKey, TestLoopback(200).toStdString()}}));
    FindDeviceDialog dialog(TestSettings());
    dialog.OnInitDialog();
    auto* address = dialog.findChild<QLineEdit*>("unitAddress");
    for (const QString& added : {TestLoopback(2), TestLoopback(201)}) {
      address->setText(added);
      QVERIFY(dialog.AddByHand());
    }
    QTreeWidget* list = dialog.List();
    constexpr int kState = 5;
    QVERIFY2(QTest::qWaitFor([&] { return list->topLevelItem(0)->text(kState) == "answered, 8 channels"; }, 20000),
             qPrintable(list->topLevelItem(0)->text(kState)));
    QCOMPARE(list->topLevelItem(0)->text(1), QString("UNIT-B"));  // the unit's own ID
    const QRegularExpression silent("^no answer \\(last try \\d\\d:\\d\\d:\\d\\d\\)$");
    QVERIFY2(QTest::qWaitFor([&] { return silent.match(list->topLevelItem(1)->text(kState)).hasMatch(); }, 30000),
             qPrintable(list->topLevelItem(1)->text(kState)));

    // Removed, it is gone from the list and the settings.
    auto* remove = dialog.findChild<QPushButton*>("removeUnit");
    list->setCurrentItem(list->topLevelItem(1));
    QVERIFY(remove->isEnabled());
    remove->click();
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(RememberedUnits(TestSettings()), QStringList{TestLoopback(2)});

    // The unit that answered is handed back with its channels.
    list->setCurrentItem(list->topLevelItem(0));
    dialog.OnOK();
    QCOMPARE(dialog.Chosen().deviceId, QString("UNIT-B"));
    QCOMPARE(dialog.Chosen().channelCount, 8);
  }

  // Settings values are read whole: however many units are added, none is lost.
  void EveryRememberedUnitIsKept() {
    for (int i = 0; i < 20; ++i) QVERIFY(RememberUnit(TestSettings(), QString("UNIT-%1-%2").arg(i).arg(QString(20, 'x'))));
    const QStringList units = RememberedUnits(TestSettings());
    QCOMPARE(units.size(), 20);
    for (int i = 0; i < 20; ++i) QCOMPARE(units[i], QString("UNIT-%1-%2").arg(i).arg(QString(20, 'x')));
  }

  // A unit that dialled in to the login service is listed under its device ID.
  void ListsUnitsDialledIn() {
    QVERIFY(TestSettings().Write({{&kSearchAddressesKey, TestLoopback(200).toStdString()}}));
    QCOMPARE(VANLINK_StartLoginService(0, 0), 0);
    const int port = VANLINK_GetLoginServicePort();
    {
      CUnitSimProcess dialler(m_folder.path(),
                              {"--dial", QString("127.0.0.1:%1").arg(port), "--id", "BUS-DIAL", "--channels", "2"});
      QVERIFY2(dialler.Ready(), dialler.Output().constData());
      FindDeviceDialog dialog(TestSettings());
      dialog.OnInitDialog();
      QVERIFY(WaitForRows(*dialog.List(), 1));
      QCOMPARE(Rows(*dialog.List())[0].mid(1, 2), (QStringList{"BUS-DIAL", "BUS-DIAL"}));
      dialog.OnCancel();
    }
    VANLINK_StopLoginService();
  }

 private:
  QTemporaryDir m_folder;
  QString m_recording;
  std::unique_ptr<CUnitSimProcess> m_unitA, m_unitB;
};

LUMO_PLAYER_TEST_MAIN(FindDeviceTest)
#include "find_device_test.moc"
