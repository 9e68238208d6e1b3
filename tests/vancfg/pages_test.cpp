// libvancfg's pages through its six calls, with the real device library against
// simulated units on loopback addresses of the test's own: values read from the unit,
// changed, and shown changed by new pages; bad entries named and never sent; a unit
// that cannot be reached said on every page; the unit's channel count, the Chinese
// texts, a change kept back by the agreement callback, the calls' argument checks, and
// the window closed while the unit is slow.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/unit_exchange.h"
#include "unit_sim_process.h"
#include "vancfg/vancfg.h"
#include "vanlink/vanlink.h"

namespace {

// Works the pages as a user would: finds widgets by object name, types, clicks, and polls the
// status label of a page until it shows the expected text. ShowPages registers m_caller with the
// library, whose requests then arrive in Caller::Exchange, are counted and kept, and go on to the
// simulated unit that m_caller.address names. The units and m_caller last for the whole run, so
// what one test writes is still stored when the next one starts. Qt Test runs the slots in the
// order they are declared.
constexpr int kWaitMs = 30000;
// Object names of the page widgets, as Page looks them up. They stay the same in both languages,
// unlike the texts on the tabs.
const char* const kPages[] = {"Channels", "Time", "Network"};

QString LanguageFolder(const char* language) { return QString(LUMO_VANCFG_LANG_DIR) + "/" + language; }

// A text of a language file, by its id.
QString FileText(const char* language, const QString& id) {
  // The file is read here without CPageTexts, so the expected texts do not come from the code
  // under test.
  QFile file(LanguageFolder(language) + "/vancfg_texts.xml");
  if (!file.open(QIODevice::ReadOnly)) return {};
  QXmlStreamReader reader(&file);
  while (!reader.atEnd())
    if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("text") &&
        reader.attributes().value("id") == id)
      return reader.readElementText();
  return {};
}
QString English(const QString& id) { return FileText("english", id); }

// The caller's side of the exchange: the unit's address, what was sent, and the
// agreement's answer.
struct Caller {
  // Exchange reads this without the lock, on the thread that carries the exchange. Change it only
  // while no exchange is under way: before ShowPages, after each page has finished reading, or
  // after the window is gone.
  std::string address;
  // Raised by Exchange and read by the tests on the GUI thread, hence atomic.
  std::atomic<int> exchanges{0};
  // 1 lets a change go to the unit, 0 keeps it back.
  std::atomic<int32_t> agree{1};
  std::mutex lock;
  std::vector<std::string> requests;  // guarded by lock

  // Returns 1 with the answer filled in, or 0 when the unit could not be reached, which the pages
  // show as "Unreachable".
  static int32_t Exchange(int32_t, const VANCFG_BUFFER* request, VANCFG_BUFFER* answer, void* user) {
    auto* caller = static_cast<Caller*>(user);
    // Counted before the unit is asked, so a test can see that an exchange has begun while its
    // answer is still to come.
    ++caller->exchanges;
    {
      // The lock is held for this one step and not during the exchange, so LastSet does not have
      // to wait for a slow unit.
      std::lock_guard<std::mutex> guard(caller->lock);
      caller->requests.emplace_back(request->text);
    }
    ConfigBuffer out{}, in{};
    // The library's buffer and the device side's buffer are copied byte for byte in both
    // directions, so the two types must keep the same size and layout.
    std::memcpy(&out, request, sizeof out);
    if (ExchangeWithUnit(caller->address, out, in) != VANLINK_OK) return 0;
    std::memcpy(answer, &in, sizeof in);
    return 1;
  }
  // A wrong call ends the whole run through qFatal, because QVERIFY returns without a value and
  // cannot stand in a function that returns one.
  static int32_t Agreement(int32_t page, const char* request, void* user) {
    // Only changes are asked about, each by its page (the agreement runs on the GUI thread).
    if (page < VANCFG_PAGE_CHANNELS || page > VANCFG_PAGE_NETWORK || !request || !std::strstr(request, "Action=\"SET\""))
      qFatal("agreement asked for page %d: %s", page, request ? request : "(null)");
    // Nothing is recorded here. A change that is kept back therefore shows neither in exchanges
    // nor in requests.
    return static_cast<Caller*>(user)->agree.load();
  }
  // The last request that changed something.
  std::string LastSet() {
    std::lock_guard<std::mutex> guard(lock);
    // Searches from the newest request back, because a page reads its values again after a change
    // and the SET is then no longer the last one.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
      if (it->find("Action=\"SET\"") != std::string::npos) return *it;
    return {};
  }
};

}  // namespace

// The private slots are the test functions. ValuesAreReadChangedAndShownChanged expects the values
// of a fresh unit, so no slot that changes the first unit may be placed before it.
class PagesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    VANLINK_Initialize(-1);
    // Each unit has a loopback address and a configuration file of its own, so writing to one
    // leaves the others as they were.
    m_eight = std::make_unique<CUnitSimProcess>(
        m_folder.path(), QStringList{"--listen", TestLoopback(1), "--channels", "8", "--config", m_folder.path() + "/8.xml"});
    m_four = std::make_unique<CUnitSimProcess>(
        m_folder.path(), QStringList{"--listen", TestLoopback(2), "--channels", "4", "--config", m_folder.path() + "/4.xml"});
    // The delay leaves time to close a window in the middle of an exchange, yet is far below
    // kWaitMs.
    m_slow = std::make_unique<CUnitSimProcess>(
        m_folder.path(), QStringList{"--listen", TestLoopback(3), "--slow-ms", "1500", "--config", m_folder.path() + "/s.xml"});
    // A failure in initTestCase makes Qt Test skip the test functions, so the output of the unit's
    // process is given as the reason.
    QVERIFY2(m_eight->Ready(), m_eight->Output().constData());
    QVERIFY2(m_four->Ready(), m_four->Output().constData());
    QVERIFY2(m_slow->Ready(), m_slow->Output().constData());
  }

  // The units stop first, then the device library, in the reverse order of their start.
  void cleanupTestCase() {
    m_eight.reset();
    m_four.reset();
    m_slow.reset();
    VANLINK_UnInitialize();
  }

  void ValuesAreReadChangedAndShownChanged() {
    m_caller.address = TestLoopback(1).toStdString();
    auto window = ShowPages("english");
    WaitForEveryPage(*window, English("ReadDone"));
    QWidget* channels = Page(*window, "Channels");
    QCOMPARE(Field<QLineEdit>(channels, "name1")->text(), QString("CH1"));
    QCOMPARE(Field<QLineEdit>(channels, "fps2")->text(), QString("25"));
    // The items carry their size as data, so neither this check nor the choice below depends on
    // how an item is worded.
    QCOMPARE(Field<QComboBox>(channels, "resolution2")->currentData().toSize(), QSize(704, 576));
    QVERIFY(Field<QCheckBox>(channels, "record2")->isChecked());

    // The name has quotes and angle brackets, which must be escaped on the way, and fits the limit
    // of 16 bytes: 6 for the two Chinese characters, 3 for "r" in its quotes, 3 for <2> and 2
    // spaces make 14.
    Field<QLineEdit>(channels, "name2")->setText(QString::fromUtf8("后门 \"r\" <2>"));
    Field<QLineEdit>(channels, "fps2")->setText("12");
    Field<QLineEdit>(channels, "bitrate2")->setText("2048");
    auto* resolution = Field<QComboBox>(channels, "resolution2");
    resolution->setCurrentIndex(resolution->findData(QSize(1280, 720)));
    Field<QCheckBox>(channels, "record2")->setChecked(false);
    ApplyAndWait(channels, English("WriteDone"));
    const std::string sent = m_caller.LastSet();  // channel 2 alone, and what changed
    // The other channels still have names such as CH1, so finding no Name="CH shows that no
    // untouched name was sent along.
    QVERIFY2(sent.find("No=\"2\"") != std::string::npos && sent.find("No=\"1\"") == std::string::npos &&
                 sent.find("Name=\"CH") == std::string::npos,
             sent.c_str());

    QWidget* time = Page(*window, "Time");
    auto* zone = Field<QComboBox>(time, "zone");
    zone->setCurrentIndex(zone->findData(8));
    Field<QLineEdit>(time, "clock")->setText("2030-01-02 03:04:05");
    Field<QCheckBox>(time, "ntp")->setChecked(true);
    Field<QLineEdit>(time, "ntpServer")->setText("pool.ntp.org");
    ApplyAndWait(time, English("WriteDone"));

    QWidget* network = Page(*window, "Network");
    Field<QCheckBox>(network, "dhcp")->setChecked(false);
    Field<QLineEdit>(network, "address")->setText("192.168.7.20");
    Field<QLineEdit>(network, "mask")->setText("255.255.255.0");
    ApplyAndWait(network, English("WriteDone"));
    // Closing the window throws its widgets away, so the values checked next must have come back
    // from the unit.
    window.reset();

    auto again = ShowPages("english");
    WaitForEveryPage(*again, English("ReadDone"));
    channels = Page(*again, "Channels");
    QCOMPARE(Field<QLineEdit>(channels, "name2")->text(), QString::fromUtf8("后门 \"r\" <2>"));
    QCOMPARE(Field<QLineEdit>(channels, "name1")->text(), QString("CH1"));
    QCOMPARE(Field<QLineEdit>(channels, "fps2")->text(), QString("12"));
    QCOMPARE(Field<QLineEdit>(channels, "bitrate2")->text(), QString("2048"));
    QCOMPARE(Field<QComboBox>(channels, "resolution2")->currentData().toSize(), QSize(1280, 720));
    QVERIFY(!Field<QCheckBox>(channels, "record2")->isChecked());
    time = Page(*again, "Time");
    QCOMPARE(Field<QComboBox>(time, "zone")->currentData().toInt(), 8);
    // The unit's clock runs on after being set to 03:04:05. Comparing only up to "03:0" accepts
    // readings until 03:09:59, nearly six minutes later.
    QVERIFY2(Field<QLineEdit>(time, "clock")->text().startsWith("2030-01-02 03:0"),
             qPrintable(Field<QLineEdit>(time, "clock")->text()));
    QVERIFY(Field<QCheckBox>(time, "ntp")->isChecked());
    QCOMPARE(Field<QLineEdit>(time, "ntpServer")->text(), QString("pool.ntp.org"));
    network = Page(*again, "Network");
    QCOMPARE(Field<QLineEdit>(network, "address")->text(), QString("192.168.7.20"));
    QCOMPARE(Field<QLineEdit>(network, "mask")->text(), QString("255.255.255.0"));

    // Applying what was not changed sends nothing.
    const int before = m_caller.exchanges;
    // Clicked without ApplyAndWait: with nothing to send, the status must be right as soon as the
    // click returns.
    QTest::mouseClick(Field<QPushButton>(network, "apply"), Qt::LeftButton);
    QCOMPARE(Status(network), English("NothingChanged"));
    QCOMPARE(m_caller.exchanges.load(), before);
  }

  // The computer's time goes to the unit in the zone chosen for the unit. A server the
  // pages would refuse, stored by the unit with NTP off, does not stand in the way.
  void TheComputersTimeSetsTheClock() {
    m_caller.address = TestLoopback(2).toStdString();
    // This goes straight to the unit, since the page itself would refuse a host name with spaces
    // in it.
    ConfigBuffer request{}, answer{};
    const char text[] = R"(<VariCfgSec Action="SET" Page="Time"><Time Ntp="0" NtpServer="not a host"/></VariCfgSec>)";
    std::memcpy(request.text, text, sizeof text);
    // sizeof counts the closing zero, which belongs to a request's length.
    request.length = sizeof text;
    QCOMPARE(ExchangeWithUnit(m_caller.address, request, answer), VANLINK_OK);
    // VANLINK_OK says only that an answer came back; the Result in it says whether the unit took
    // the change.
    QVERIFY2(std::strstr(answer.text, "Result=\"1\""), answer.text);
    auto window = ShowPages("english");
    WaitForEveryPage(*window, English("ReadDone"));
    QWidget* time = Page(*window, "Time");
    // The server is for NTP alone.
    Field<QCheckBox>(time, "ntp")->setChecked(false);
    QVERIFY(!Field<QLineEdit>(time, "ntpServer")->isEnabled());
    Field<QCheckBox>(time, "ntp")->setChecked(true);
    QVERIFY(Field<QLineEdit>(time, "ntpServer")->isEnabled());
    Field<QCheckBox>(time, "ntp")->setChecked(false);
    auto* zone = Field<QComboBox>(time, "zone");
    // The zone is chosen before the button is clicked, so that the time is worked out for -5.
    zone->setCurrentIndex(zone->findData(-5));
    QTest::mouseClick(Field<QPushButton>(time, "computerTime"), Qt::LeftButton);
    ApplyAndWait(time, English("WriteDone"));  // and read back
    const QDateTime shown = QDateTime::fromString(Field<QLineEdit>(time, "clock")->text(), "yyyy-MM-dd HH:mm:ss");
    QVERIFY(shown.isValid());
    // With 12:00 in UTC the unit should show 07:00, which is 5 * 3600 = 18000 seconds less.
    const QDateTime expected = QDateTime::currentDateTimeUtc().addSecs(-5 * 3600);
    // The shown reading is marked as UTC without being converted, so two plain clock readings are
    // compared and the zone of the computer running the test plays no part. The difference may
    // have either sign, hence abs.
    const qint64 apart = std::abs(QDateTime(shown.date(), shown.time(), Qt::UTC).secsTo(expected));
    // Two minutes leave room for the time spent on applying and reading back.
    QVERIFY2(apart < 120, qPrintable(QString("%1 s from the computer's time").arg(apart)));
  }

  void BadEntriesAreNamedAndNotSent() {
    m_caller.address = TestLoopback(1).toStdString();
    auto window = ShowPages("english");
    WaitForEveryPage(*window, English("ReadDone"));
    const struct {
      const char* page;
      const char* field;
      const char* value;
      // The text expected in the status, with its limits filled in. "seventeen bytes!!" is 17
      // bytes long, one more than its rule allows.
      QString rule;
    } cases[] = {
        {"Channels", "fps2", "0", English("RuleNumber").arg(1).arg(30)},
        {"Channels", "fps1", "fast", English("RuleNumber").arg(1).arg(30)},
        {"Channels", "bitrate3", "9000", English("RuleNumber").arg(64).arg(8192)},
        {"Channels", "name4", "seventeen bytes!!", English("RuleTextLength").arg(16)},
        {"Time", "clock", "2026-02-30 10:00:00", English("RuleClock")},
        {"Time", "ntpServer", "ntp; reboot", English("RuleHost").arg(63)},
        {"Network", "address", "300.1.1.1", English("RuleAddress")},
        {"Network", "gateway", "", English("RuleAddress")},
        {"Network", "mask", "255.0.255.0", English("RuleMask")},
    };
    // DHCP goes off and NTP on before the loop, so that the address and server entries matter.
    // With NTP off, a bad server name would not stop an apply.
    Field<QCheckBox>(Page(*window, "Network"), "dhcp")->setChecked(false);
    Field<QCheckBox>(Page(*window, "Time"), "ntp")->setChecked(true);
    for (const auto& c : cases) {
      QWidget* page = Page(*window, c.page);
      auto* field = Field<QLineEdit>(page, c.field);
      // Kept so that the old text can be put back after the check. Otherwise the next row on the
      // same page would have two bad entries, and the status could name the wrong one.
      const QString was = field->text();
      field->setText(c.value);
      const int before = m_caller.exchanges;
      QTest::mouseClick(Field<QPushButton>(page, "apply"), Qt::LeftButton);
      QVERIFY2(Status(page).contains(c.rule), qPrintable(QString("%1 = %2: %3").arg(c.field, c.value, Status(page))));
      // section("%2", 1) is the part of the BadEntry text that follows its second placeholder. A
      // status ending in it was built from the whole template, not from the rule alone.
      QVERIFY2(Status(page).endsWith(English("BadEntry").section("%2", 1)), qPrintable(Status(page)));
      QCOMPARE(m_caller.exchanges.load(), before);
      field->setText(was);
    }
    // NTP on needs a server.
    QWidget* time = Page(*window, "Time");
    Field<QCheckBox>(time, "ntp")->setChecked(true);
    // An empty server is fine while NTP is off. With NTP on it has a message of its own,
    // RuleNtpServer, and not the one for a malformed host.
    Field<QLineEdit>(time, "ntpServer")->clear();
    const int before = m_caller.exchanges;
    QTest::mouseClick(Field<QPushButton>(time, "apply"), Qt::LeftButton);
    QVERIFY2(Status(time).contains(English("RuleNtpServer")), qPrintable(Status(time)));
    QCOMPARE(m_caller.exchanges.load(), before);
  }

  void AUnitThatCannotBeReachedIsSaidOnEveryPage() {
    for (const QString& address : {TestLoopback(9), QString()}) {  // nobody there; no address at all
      m_caller.address = address.toStdString();
      auto window = ShowPages("english");
      WaitForEveryPage(*window, English("Unreachable"));
      // A page sends only what differs from the values it has read. With none read there is
      // nothing to compare with, so apply must stay off.
      for (const char* name : kPages) QVERIFY(!Field<QPushButton>(Page(*window, name), "apply")->isEnabled());
      QTest::mouseClick(Field<QPushButton>(Page(*window, "Time"), "reload"), Qt::LeftButton);
      QTRY_COMPARE_WITH_TIMEOUT(Status(Page(*window, "Time")), English("Unreachable"), kWaitMs);
    }
  }

  void TheUnitsChannelCountIsShown() {
    m_caller.address = TestLoopback(2).toStdString();  // a 4-channel unit
    auto window = ShowPages("english");
    WaitForEveryPage(*window, English("ReadDone"));
    QWidget* channels = Page(*window, "Channels");
    // isHidden tells whether the field itself was hidden. isVisible would also be false for a
    // field on a tab that is not in front.
    QVERIFY(!Field<QLineEdit>(channels, "name4")->isHidden());
    QVERIFY(Field<QLineEdit>(channels, "name5")->isHidden());
    // ShowPages tells the library 4 channels each time, so name8 can appear only if the count
    // given by the unit takes over.
    m_caller.address = TestLoopback(1).toStdString();
    // The new pages are built while the old window still exists; the old one is destroyed by the
    // assignment.
    window = ShowPages("english");
    WaitForEveryPage(*window, English("ReadDone"));
    QVERIFY(!Field<QLineEdit>(Page(*window, "Channels"), "name8")->isHidden());
  }

  void TheChineseFolderGivesChineseTexts() {
    m_caller.address = TestLoopback(2).toStdString();
    auto window = ShowPages("chinese");
    WaitForEveryPage(*window, FileText("chinese", "ReadDone"));
    auto* tabs = window->findChild<QTabWidget*>();
    QVERIFY(tabs);
    // Compared with words written here and not with FileText, so the test also fails if the
    // Chinese file holds other words.
    QCOMPARE(tabs->tabText(0), QString::fromUtf8("通道"));
    QCOMPARE(Field<QPushButton>(Page(*window, "Time"), "apply")->text(), QString::fromUtf8("应用"));
  }

  void TheAgreementCanKeepAChangeBack() {
    m_caller.address = TestLoopback(2).toStdString();
    auto window = ShowPages("english");
    WaitForEveryPage(*window, English("ReadDone"));
    QWidget* channels = Page(*window, "Channels");
    // 5 is a valid rate, so the entry passes its rule and the apply gets as far as the agreement.
    Field<QLineEdit>(channels, "fps1")->setText("5");
    m_caller.agree = 0;
    const int before = m_caller.exchanges;
    QTest::mouseClick(Field<QPushButton>(channels, "apply"), Qt::LeftButton);
    // The agreement is asked on the GUI thread during the click, so it can be switched back right
    // after.
    m_caller.agree = 1;
    QCOMPARE(Status(channels), English("NotAgreed"));
    QCOMPARE(m_caller.exchanges.load(), before);
  }

  void TheCallsCheckTheirArguments() {
    QWidget window;
    QCOMPARE(VANCFG_SetConfigFunction(nullptr, nullptr, nullptr), VANCFG_ERR_ARGUMENT);
    QCOMPARE(VANCFG_DisplayConfig(nullptr, 0), VANCFG_ERR_ARGUMENT);
    QCOMPARE(VANCFG_DisplayConfig(&window, 1), VANCFG_ERR_ARGUMENT);
    QCOMPARE(VANCFG_SetDevChannelNum(0), VANCFG_ERR_ARGUMENT);
    QCOMPARE(VANCFG_SetDevChannelNum(9), VANCFG_ERR_ARGUMENT);
    QCOMPARE(VANCFG_SetDevType(1), VANCFG_ERR_ARGUMENT);
    QCOMPARE(VANCFG_ActivePage(), VANCFG_ERR_STATE);  // the last pages went with their window
    // A null language path is taken, unlike the null function and the null window above.
    QCOMPARE(VANCFG_SetLangPath(nullptr), VANCFG_OK);
  }

  void ClosingWhileTheUnitIsSlowEndsCleanly() {
    m_caller.address = TestLoopback(3).toStdString();
    const int before = m_caller.exchanges;
    auto window = ShowPages("english");
    QCOMPARE(Status(Page(*window, "Channels")), English("Reading"));
    // The count rises before the unit is asked, so the window is closed below while the slow unit
    // still owes its answer.
    QTRY_VERIFY_WITH_TIMEOUT(m_caller.exchanges > before, kWaitMs);  // an exchange is under way
    window.reset();  // waits for it, drops the rest
    // Changed only after the reset has waited for the running exchange, which may still be using
    // the old address.
    m_caller.address = TestLoopback(2).toStdString();
    window = ShowPages("english");
    WaitForEveryPage(*window, English("ReadDone"));
  }

 private:
  std::unique_ptr<QWidget> ShowPages(const char* language) {
    auto window = std::make_unique<QWidget>();
    window->resize(733, 563);
    window->show();
    // A failing QCOMPARE returns without a value, which does not compile in a function returning a
    // pointer. Inside this lambda it ends only the setup, and the window is still returned.
    [&] {
      // The function and the language folder are set before the pages are built; VANCFG_ActivePage
      // comes after, as it gives VANCFG_ERR_STATE while there are no pages.
      QCOMPARE(VANCFG_SetConfigFunction(&Caller::Exchange, &Caller::Agreement, &m_caller), VANCFG_OK);
      QCOMPARE(VANCFG_SetLangPath(LanguageFolder(language).toUtf8().constData()), VANCFG_OK);
      QCOMPARE(VANCFG_DisplayConfig(window.get(), 0), VANCFG_OK);
      QCOMPARE(VANCFG_SetDevChannelNum(4), VANCFG_OK);
      QCOMPARE(VANCFG_SetDevType(0), VANCFG_OK);
      QCOMPARE(VANCFG_ActivePage(), VANCFG_OK);
    }();
    return window;
  }
  // Does not return null: a missing page ends the run with its name, so callers use the result
  // unchecked. Field does the same.
  static QWidget* Page(QWidget& window, const char* name) {
    auto* page = window.findChild<QWidget*>(name);
    if (!page) qFatal("no page %s", name);
    return page;
  }
  template <class T>
  static T* Field(QWidget* page, const char* name) {
    // Both the class and the name must match. The search starts at the page because names such as
    // "apply" and "status" occur on more than one page.
    auto* field = page->findChild<T*>(name);
    if (!field) qFatal("no field %s", name);
    return field;
  }
  static QString Status(QWidget* page) { return Field<QLabel>(page, "status")->text(); }
  static void WaitForEveryPage(QWidget& window, const QString& status) {
    for (const char* name : kPages) {
      QWidget* page = Page(window, name);
      // The wait keeps the event loop running, which the pages need to show results. Each page
      // gets the full kWaitMs.
      QTRY_COMPARE_WITH_TIMEOUT(Status(page), status, kWaitMs);
    }
  }
  static void ApplyAndWait(QWidget* page, const QString& status) {
    QTest::mouseClick(Field<QPushButton>(page, "apply"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Status(page), status, kWaitMs);
  }

  // Declared before the units, so it is destroyed after them and their configuration files do not
  // vanish while they run.
  QTemporaryDir m_folder;
  std::unique_ptr<CUnitSimProcess> m_eight, m_four, m_slow;
  // Handed to the library by address, so it must outlive the windows, which are local to the
  // tests.
  Caller m_caller;
};

// The class is defined in this source file, so the generated moc code has to be included after it.
QTEST_MAIN(PagesTest)
#include "pages_test.moc"
