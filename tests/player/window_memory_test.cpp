// The main window as a desktop window: every mode button inside the window at
// 1024 x 768, a tooltip on every button, the corner that resizes it, Escape out of
// full view, the volume control, and the layout, sound choice, volume and place kept
// from one start to the next (bad values in the file replaced by the defaults, a
// place that no longer fits the screen fitted to it).

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QSlider>
#include <QTest>

#include "app/services/settings.h"
#include "mainwnd/main_window.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/window_place.h"
#include "platform/wave.h"
#include "player_test_main.h"
#include "widgets/image_button.h"

namespace {

DWORD ProgramVolume() {
  DWORD volume = 0;
  waveOutGetVolume(nullptr, &volume);
  return volume;
}

}  // namespace

class WindowMemoryTest : public QObject {
  Q_OBJECT

  MainWindow* window = nullptr;

  void Open() {
    window = new MainWindow(TestSettings());
    QVERIFY(window->OnInitDialog());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
  }
  void Close() {
    window->OnDestroy();
    delete window;
    window = nullptr;
  }
  void WriteSettings(const std::vector<std::pair<const ConfigKey*, std::string>>& values) {
    QVERIFY(TestSettings().Write(values));
  }

 private slots:
  void initTestCase() { QVERIFY(QDir().mkpath(QFileInfo(QString::fromStdString(TestSettings().File())).path())); }

  void init() {
    // Every test starts from the defaults: maximised, four windows, the first one's sound.
    WriteSettings({{&kSplitKey, "4"}, {&kSoundKey, "1"}, {&kVolumeKey, "100"}, {&kGeometryKey, ""}});
    Open();
  }
  void cleanup() {
    if (window) Close();
  }

  void ModeButtonsAndTooltipsAt1024By768() {
    window->setWindowState(Qt::WindowNoState);
    window->resize(1024, 768);
    QCoreApplication::processEvents();
    QCOMPARE(window->ClientSize(), QSize(1024, 768));
    for (ViewMode mode : {VIEW_LIVE, VIEW_FILES}) {
      window->EnterMode(mode);
      window->Layout(1024, 768);
      const MainButtons& b = window->Buttons();
      for (ImageButton* button : {b.modeLive, b.modeRemote, b.modeFiles, b.deviceConfig, b.settings}) {
        QVERIFY2(!button->isHidden() && window->rect().contains(button->geometry()), qPrintable(button->objectName()));
      }
      // Every button shown has a tooltip; the labels of the time band are no buttons.
      for (ImageButton* button : window->findChildren<ImageButton*>()) {
        const QString id = button->objectName();
        if (button->isHidden() || button == b.startLabel || button == b.totalLabel || button == b.positionLabel ||
            button == b.thumbLabel)
          continue;
        QVERIFY2(!button->toolTip().isEmpty(), qPrintable(QString("button %1 in mode %2").arg(id).arg(mode)));
      }
    }
    QCOMPARE(window->Buttons().split9->toolTip(), QString("9 windows"));
    QCOMPARE(window->Controls().Volume()->toolTip(), QString("Sound volume"));
    // A window of normal size has the corner that resizes it; a maximised one has not.
    QVERIFY(!window->Controls().SizeGrip()->isHidden());
    QCOMPARE(window->Controls().SizeGrip()->geometry(), QRect(1024 - 16, 768 - 16, 16, 16));
    window->showMaximized();
    window->Layout(window->width(), window->height());
    QVERIFY(window->Controls().SizeGrip()->isHidden());
  }

  void EscapeLeavesFullView() {
    window->EnterMode(VIEW_FILES);
    window->Grid()->Select(PANEL_KIND_WINDOW, 1);
    for (int stage = 1; stage <= 2; ++stage) {
      window->Grid()->ToggleSelectedFullView();
      QVERIFY(window->Grid()->Root()->fullViewChild);
      QCOMPARE(window->Grid()->Root()->fillsMainWindow, stage == 2);
      QVERIFY(QTest::qWaitForWindowActive(window));
      QTest::keyClick(window, Qt::Key_Escape);
      QVERIFY(!window->Grid()->Root()->fullViewChild);
      QVERIFY(!window->Grid()->Root()->fillsMainWindow);
      QCOMPARE(window->Grid()->Root()->geometry(), window->GridRect());
      QVERIFY(!window->Buttons().modeFiles->isHidden());
      QVERIFY(window->isVisible());  // Escape never closes the main window
      if (stage == 1) window->Grid()->ToggleSelectedFullView();
    }
    QVERIFY(!window->Grid()->LeaveFullView());  // nothing to leave
  }

  void TheVolumeControlSetsTheProgramsVolume() {
    auto* volume = window->Controls().Volume();
    QCOMPARE(volume->value(), 100);
    QCOMPARE(ProgramVolume(), 0xFFFFFFFFu);
    volume->setValue(50);
    QCOMPARE(ProgramVolume(), (0xFFFFu * 50 / 100) * 0x10001u);
    volume->setValue(0);
    QCOMPARE(ProgramVolume(), 0u);
  }

  void LayoutSoundVolumeAndPlaceAreKept() {
    window->SetSplitCount(9);
    window->Controls().AudioSelector()->setCurrentIndex(3);
    window->Controls().Volume()->setValue(40);
    window->setWindowState(Qt::WindowNoState);
    // Within the test screen (800 x 800), so that nothing needs fitting.
    window->setGeometry(0, 50, 800, 650);
    QCoreApplication::processEvents();
    Close();
    QCOMPARE(TestSettings().Int(kSplitKey), 9);
    QCOMPARE(TestSettings().Int(kSoundKey), 3);
    QCOMPARE(TestSettings().Int(kVolumeKey), 40);
    QCOMPARE(TestSettings().Text(kGeometryKey), std::string("0,50,800,650"));

    Open();
    QCOMPARE(window->SplitCount(), 9);
    QCOMPARE(window->Grid()->GetWindowCount(), 9);
    QCOMPARE(window->Controls().AudioSelector()->currentIndex(), 3);
    QCOMPARE(window->Controls().Volume()->value(), 40);
    QCOMPARE(ProgramVolume(), (0xFFFFu * 40 / 100) * 0x10001u);
    QVERIFY(!window->isMaximized());
    QCOMPARE(window->geometry(), QRect(0, 50, 800, 650));
    // Maximised, the window keeps no place of its own.
    window->showMaximized();
    QCoreApplication::processEvents();
    Close();
    QCOMPARE(TestSettings().Text(kGeometryKey), std::string());
  }

  void BadValuesGiveTheDefaults() {
    Close();
    const struct {
      const char* split;
      const char* sound;
      const char* volume;
      const char* geometry;
      int wantSplit, wantSound, wantVolume;
    } cases[] = {
        {"7", "99", "500", "a,b", 4, 1, 100},
        {"16x", "-1", "-20", "10,10,100,100", 16, 1, 0},  // smaller than the smallest window
    };
    for (const auto& c : cases) {
      WriteSettings({{&kSplitKey, c.split}, {&kSoundKey, c.sound}, {&kVolumeKey, c.volume}, {&kGeometryKey, c.geometry}});
      Open();
      QCOMPARE(window->SplitCount(), c.wantSplit);
      QCOMPARE(window->Controls().AudioSelector()->currentIndex(), c.wantSound);
      QCOMPARE(window->Controls().Volume()->value(), c.wantVolume);
      QVERIFY(window->isMaximized());
      Close();
    }
  }

  void APlaceIsFittedToTheScreens() {
    const QRect laptop(0, 0, 1024, 768), wide(1024, 0, 1920, 1080);
    const struct {
      QRect saved;
      QList<QRect> screens;
      QRect want;
    } cases[] = {
        {QRect(40, 50, 900, 650), {laptop}, QRect(40, 50, 900, 650)},    // fits: kept
        {QRect(0, 0, 1280, 800), {laptop}, QRect(0, 0, 1024, 768)},      // larger: reduced
        {QRect(300, 200, 900, 650), {laptop}, QRect(124, 118, 900, 650)},  // past the corner: moved in
        {QRect(90000, 90000, 900, 650), {laptop}, QRect(124, 118, 900, 650)},  // off every screen
        {QRect(-5000, 10, 900, 650), {laptop, wide}, QRect(0, 10, 900, 650)},  // primary when on none
        {QRect(1500, 500, 1280, 800), {laptop, wide}, QRect(1500, 280, 1280, 800)},  // the screen it is on most
        {QRect(900, 0, 1280, 800), {laptop, wide}, QRect(1024, 0, 1280, 800)},
        {QRect(), {laptop}, QRect()},  // nothing remembered: nothing to fit
    };
    for (const auto& c : cases) QCOMPARE(FitPlaceToScreens(c.saved, c.screens), c.want);

    // The window itself opens inside its screen, not off it and not maximised.
    Close();
    WriteSettings({{&kGeometryKey, "90000,90000,800,600"}});
    Open();
    QVERIFY(!window->isMaximized());
    QVERIFY(window->screen()->availableGeometry().contains(window->geometry()));
  }
};

LUMO_PLAYER_TEST_MAIN(WindowMemoryTest)
#include "window_memory_test.moc"
