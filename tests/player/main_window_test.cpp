// The main window: places of every control in each view mode, visible controls,
// mode switches, the full-view cycle, the title strip, the progress tick's guard, the engine.

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <map>
#include <set>

#include "mainwnd/about_dlg.h"
#include "mainwnd/guard_timer.h"
#include "widgets/image_button.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/main_window.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/play_proc_ctrl.h"
#include "mainwnd/video_wnd.h"
#include "platform/clock.h"
#include "platform/sys.h"
#include "player_test_main.h"

namespace {

// The places every control must take, written out independently of the window.
std::map<QString, QRect> ExpectedPlaces(ViewMode mode, int W, int H) {
  // Integer division: 1280 wide gives 980 / 6 = 163 and 1024 gives 724 / 6 = 120. The cap of 168
  // is first reached at W = 1308, so both sizes of the layout test use the divided width.
  const int M = std::min(168, (W - 300) / 6);  // the six buttons of the mode row fit the window
  std::map<QString, QRect> places = {
      {"close", {W - 25, 0, 25, 25}},      {"maximize", {W - 50, 0, 25, 25}},      {"minimize", {W - 75, 0, 25, 25}},
      {"about", {0, 0, 25, 25}},            {"deviceLabel", {0, 30, 280, 72}},         {"modeLive", {300, 30, M, 70}},
      {"modeRemote", {300 + M, 30, M, 70}},     {"modeFiles", {300 + 2 * M, 30, M, 70}}, {"deviceConfig", {300 + 3 * M, 30, M, 70}},
      {"settings", {300 + 4 * M, 30, M, 70}}, {"mapButton", {300 + 5 * M, 30, M, 70}},
      {"fileList", {20, 185, 245, H - 200}},  {"addFiles", {20, 145, 80, 20}},
      {"fileGroup", {10, 105, 265, H - 110}},  {"split4", {300, H - 140, 38, 38}},   {"split8", {340, H - 140, 38, 38}},
      {"split9", {380, H - 140, 38, 38}},   {"split16", {420, H - 140, 38, 38}},   {"speaker", {470, H - 130, 24, 16}},
      {"volume", {578, H - 130, 66, 18}},   {"positionLabel", {650, H - 130, 55, 18}},   {"sizeGrip", {W - 16, H - 16, 16, 16}},
      {"progress", {300, H - 100, W - 300, 18}}, {"startLabel", {300, H - 75, 55, 18}},
      {"totalLabel", {W - 55, H - 75, 55, 18}}, {"thumbLabel", {350, H - 75, 55, 18}},    {"play", {300, H - 50, 65, 43}},
      {"stop", {370, H - 50, 65, 43}},    {"pause", {440, H - 50, 65, 43}},    {"clear", {510, H - 50, 65, 43}},
      {"fast", {580, H - 50, 65, 43}},    {"slow", {650, H - 50, 65, 43}},    {"step", {720, H - 50, 65, 43}},
      {"capture", {790, H - 50, 65, 43}},    {"backup", {860, H - 50, 65, 43}},    {"stepBack", {860, H - 50, 65, 43}},
  };
  // With the recording's clock time.
  if (mode == VIEW_FILES || mode == VIEW_REMOTE) places["positionLabel"] = {650, H - 130, 395, 18};
  // Remote playback hides clear, slow and step, so fast and capture move left: fast takes the
  // place clear has elsewhere (510), capture the one fast has (580). The total label grows to the
  // left, from 55 to 155 wide, and keeps its right edge at W.
  if (mode == VIEW_REMOTE) {
    places["totalLabel"] = {W - 155, H - 75, 155, 18};
    places["fast"] = {510, H - 50, 65, 43};
    places["capture"] = {580, H - 50, 65, 43};
  }
  return places;
}

// Outside live view 150 more pixels at the bottom go to the play band: at 1280 x 800 the grid is
// 980 x 700 in live view and 980 x 550 in the other modes.
QRect ExpectedGrid(ViewMode mode, int W, int H) {
  return mode == VIEW_LIVE ? QRect(300, 100, W - 300, H - 100) : QRect(300, 100, W - 300, H - 250);
}

// Looks a control up by its object name and gives null when no child has it. Only the layout test
// checks for that, so the other callers have to pass a name that exists.
QWidget* Control(QWidget& window, const QString& name) { return window.findChild<QWidget*>(name); }

// Returns the subset of the names that is not hidden, as a set, so that the expected names can be
// written in any order. It asks isHidden() and not isVisible(), which would also depend on whether
// the parents are shown.
std::set<QString> VisibleOf(QWidget& window, std::initializer_list<const char*> names) {
  std::set<QString> visible;
  for (const char* name : names)
    if (!Control(window, name)->isHidden()) visible.insert(name);
  return visible;
}

// Also lists controls that are expected in no mode (split16, startLabel, thumbLabel, backup), so a
// comparison with the expected set fails if one of them turns up. A new control of the band
// belongs here, otherwise its visibility goes unchecked.
constexpr std::initializer_list<const char*> kPlayBand = {"split4", "split8", "split9", "split16", "speaker", "audioSelector", "startLabel", "totalLabel", "positionLabel", "thumbLabel",
                                                  "progress", "play", "stop", "pause", "fast", "slow", "clear", "step", "capture", "backup",
                                                  "stepBack"};

}  // namespace

// Each test gets a window of its own: init() builds and shows it, cleanup() closes and deletes it.
// A test that replaces the window must leave a valid one in the member, because cleanup() uses it
// unconditionally.
class MainWindowTest : public QObject {
  Q_OBJECT

  MainWindow* window = nullptr;

  // The window starts maximised, so that state is dropped before the size is set, and the events
  // are processed so that the new size is in force when it is compared. Sizes below the minimum of
  // 800 x 600 fail here; the layout test therefore calls resize() itself for 700 x 500.
  void Resize(int W, int H) {
    window->setWindowState(Qt::WindowNoState);
    window->resize(W, H);
    QCoreApplication::processEvents();
    QCOMPARE(window->ClientSize(), QSize(W, H));
  }

  // Lays the window out explicitly after the switch, so the places read next belong to this mode
  // and the present size. The test of the mode buttons goes without this helper, to show that a
  // click alone is enough.
  void SetMode(ViewMode mode) {
    window->EnterMode(mode);
    window->Layout(window->width(), window->height());
  }

  CVideoWnd* Surface(int index) { return window->Grid()->GetWindow(index)->surface; }

 private slots:
  // Waiting for the window to be exposed lets the tests click, move and grab a window that is
  // really on the display.
  void init() {
    window = new MainWindow(TestSettings());
    QVERIFY(window->OnInitDialog());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
  }

  // Runs after failed tests too. OnDestroy() comes before the delete, and it can be the second
  // call on the same window, as after the timer guard test.
  void cleanup() {
    window->OnDestroy();
    delete window;
  }

  void StartsMaximisedInLiveViewWithTheEngine() {
    QVERIFY(window->Engine());
    QVERIFY(window->isMaximized());
    QCOMPARE(window->Mode(), VIEW_LIVE);
    QCOMPARE(window->SplitCount(), 4);
    QCOMPARE(window->Grid()->GetWindowCount(), 4);
    QCOMPARE(window->Grid()->Selected(), window->Grid()->GetWindow(0));
    QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(window->Folders().picturePath.empty(), false);
    QCOMPARE(static_cast<QComboBox*>(Control(*window, "audioSelector"))->currentText(), QString("01"));
    // One entry more than there are windows: entry 0 comes before the windows, so window "01" is
    // entry 1, and four windows make five entries.
    QCOMPARE(static_cast<QComboBox*>(Control(*window, "audioSelector"))->count(), 5);
    // With no recording the bar spans 3600 seconds, which the total label shows as 01:00:00.
    QCOMPARE(window->Controls().Progress()->maximum(), 3600);
    QCOMPARE(static_cast<ImageButton*>(Control(*window, "totalLabel"))->text(), QString("01:00:00"));
    QCOMPARE(static_cast<ImageButton*>(Control(*window, "positionLabel"))->text(), QString("00:00:00"));
    QCOMPARE(static_cast<ImageButton*>(Control(*window, "deviceLabel"))->text(), QString("          Device: none selected"));
    QCOMPARE(static_cast<ImageButton*>(Control(*window, "modeLive"))->text(), QString("Live View"));
    QCOMPARE(static_cast<ImageButton*>(Control(*window, "close"))->toolTip(), QString("Close"));
    QVERIFY(static_cast<ImageButton*>(Control(*window, "close"))->Bitmap(0).size() == QSize(25, 25));
    QVERIFY(static_cast<ImageButton*>(Control(*window, "close"))->Bitmap(1).isNull());  // no hover picture
    QVERIFY(!static_cast<ImageButton*>(Control(*window, "play"))->Bitmap(2).isNull());
    // The engine draws into the grid's surfaces through their handles.
    const int channel = window->Engine()->OpenChannel(window->Grid()->GetSurfaceHandle(0), 0);
    QVERIFY(channel >= 0);
    QCOMPARE(window->Engine()->CloseChannel(channel), 0);
  }

  void LayoutTableInEachModeAtTwoSizes() {
    for (QSize size : {QSize(1280, 800), QSize(1024, 600)}) {
      Resize(size.width(), size.height());
      for (ViewMode mode : {VIEW_LIVE, VIEW_REMOTE, VIEW_FILES}) {
        SetMode(mode);
        // Controls hidden in the mode are checked as well, since a widget keeps its geometry while
        // hidden: the play buttons have to be in place even in live view.
        for (const auto& [id, rect] : ExpectedPlaces(mode, size.width(), size.height())) {
          QWidget* control = Control(*window, id);
          QVERIFY2(control, qPrintable(id));
          QVERIFY2(control->geometry() == rect,
                   qPrintable(QString("control %1 in mode %2 at %3x%4").arg(id).arg(mode).arg(size.width()).arg(size.height())));
        }
        const QRect selector = Control(*window, "audioSelector")->geometry();
        // Only the corner and the width are fixed for the selector; its height is left open, which
        // is why it is missing from the table of places.
        QCOMPARE(selector.topLeft(), QPoint(500, size.height() - 132));
        QCOMPARE(selector.width(), 70);
        QCOMPARE(window->Grid()->Root()->geometry(), ExpectedGrid(mode, size.width(), size.height()));
        QCOMPARE(window->LivePanel()->geometry(), QRect(0, 100, 280, size.height() - 100));
        QCOMPARE(window->RemotePanel()->geometry(), QRect(0, 100, 280, size.height() - 100));
      }
    }
    // The window is at least 800 x 600, where the six buttons of the mode row still fit.
    window->resize(700, 500);
    QCoreApplication::processEvents();
    QCOMPARE(window->ClientSize(), QSize(800, 600));
    SetMode(VIEW_FILES);
    // (800 - 300) / 6 is 83, so the fifth button starts at 300 + 4 * 83 = 632 and the sixth at
    // 715. The sixth ends at 798, just inside the window.
    QCOMPARE(Control(*window, "settings")->geometry(), QRect(632, 30, 83, 70));
    QCOMPARE(Control(*window, "mapButton")->geometry(), QRect(715, 30, 83, 70));
  }

  void VisibleControlsPerMode() {
    Resize(1280, 800);
    SetMode(VIEW_LIVE);
    QCOMPARE(VisibleOf(*window, kPlayBand), std::set<QString>());
    QCOMPARE(VisibleOf(*window, {"fileList", "addFiles", "fileGroup"}), std::set<QString>());
    QVERIFY(!window->LivePanel()->isHidden());
    QVERIFY(window->RemotePanel()->isHidden());

    SetMode(VIEW_REMOTE);
    QCOMPARE(VisibleOf(*window, kPlayBand),
             (std::set<QString>{"split4", "split8", "split9", "speaker", "audioSelector", "totalLabel", "positionLabel", "progress", "play", "stop", "pause", "fast", "capture"}));
    QVERIFY(window->LivePanel()->isHidden());
    QVERIFY(!window->RemotePanel()->isHidden());

    SetMode(VIEW_FILES);
    QCOMPARE(VisibleOf(*window, kPlayBand), (std::set<QString>{"split4", "split8", "split9", "speaker", "audioSelector", "totalLabel", "positionLabel", "progress", "play",
                                                           "stop", "pause", "clear", "fast", "slow", "step", "capture", "stepBack"}));
    QCOMPARE(VisibleOf(*window, {"fileList", "addFiles", "fileGroup"}), (std::set<QString>{"fileList", "addFiles", "fileGroup"}));
    QVERIFY(window->LivePanel()->isHidden() && window->RemotePanel()->isHidden());
    for (const char* id : {"close", "minimize", "maximize", "about", "deviceLabel", "modeLive", "modeRemote", "modeFiles", "deviceConfig", "settings"}) QVERIFY(!Control(*window, id)->isHidden());

    window->ShowModeControls(false);
    // Direct children only: a widget inside a hidden panel is not marked hidden itself, so a
    // deeper search would report it wrongly. The grid is left out because it stays on show when it
    // fills the window.
    for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (child != window->Grid()->Root()) QVERIFY2(child->isHidden(), qPrintable(child->objectName()));
  }

  void ModeButtons() {
    Resize(1280, 800);
    QTest::mouseClick(Control(*window, "modeFiles"), Qt::LeftButton);
    QCOMPARE(window->Mode(), VIEW_FILES);
    QCOMPARE(window->Grid()->Root()->geometry(), QRect(300, 100, 980, 550));
    QTest::mouseClick(Control(*window, "modeRemote"), Qt::LeftButton);
    QCOMPARE(window->Mode(), VIEW_FILES);  // no unit is current: remote playback does not open
    QTest::mouseClick(Control(*window, "modeLive"), Qt::LeftButton);
    QCOMPARE(window->Mode(), VIEW_LIVE);
    QCOMPARE(window->Grid()->Root()->geometry(), QRect(300, 100, 980, 700));
    QCOMPARE(VisibleOf(*window, kPlayBand), std::set<QString>());
  }

  void SplitButtonsAndSplitCount() {
    SetMode(VIEW_FILES);
    QTest::mouseClick(Control(*window, "split9"), Qt::LeftButton);
    QCOMPARE(window->SplitCount(), 9);
    QCOMPARE(window->Grid()->GetWindowCount(), 9);
    auto* selector = static_cast<QComboBox*>(Control(*window, "audioSelector"));
    QCOMPARE(selector->count(), 10);
    QCOMPARE(selector->itemText(9), QString("09"));
    // Refilling the selector for nine windows keeps it on "01" and does not fall back to entry 0.
    QCOMPARE(selector->currentIndex(), 1);
    QTest::mouseClick(Control(*window, "split8"), Qt::LeftButton);
    QCOMPARE(window->Grid()->GetWindowCount(), 8);
    // Set by call, not by a click, because the button for sixteen windows is hidden in this mode.
    window->SetSplitCount(16);
    QCOMPARE(window->Grid()->GetWindowCount(), 16);
    QCOMPARE(selector->itemText(16), QString("16"));
    // -1 means that no window has the sound, although the selector named window "01" all along.
    QCOMPARE(window->Playback().Sound().Window(), -1);
  }

  // Three double clicks make one round: the window fills the grid, then the grid fills the main
  // window and the controls go, then everything returns. The round has to end where it began,
  // since the second mode starts from the state the first one leaves.
  void FullViewCycleInModesZeroAndOne() {
    Resize(1280, 800);
    for (ViewMode mode : {VIEW_LIVE, VIEW_REMOTE}) {
      SetMode(mode);
      CVideoWnd* surface = Surface(1);
      CPanelWnd* root = window->Grid()->Root();
      QTest::mouseDClick(surface, Qt::LeftButton, {}, QPoint(5, 5));
      QCOMPARE(root->fullViewChild, window->Grid()->GetWindow(1));
      QCOMPARE(window->Grid()->Selected(), window->Grid()->GetWindow(1));
      // The window's geometry is relative to the grid's root, so filling the grid means starting
      // at 0, 0 with the root's size.
      QCOMPARE(window->Grid()->GetWindow(1)->geometry(), QRect(QPoint(0, 0), root->size()));

      QTest::mouseDClick(surface, Qt::LeftButton, {}, QPoint(5, 5));
      QCOMPARE(root->geometry(), QRect(0, 0, 1280, 800));
      QVERIFY(Control(*window, "close")->isHidden());
      QVERIFY(window->LivePanel()->isHidden());

      QTest::mouseDClick(surface, Qt::LeftButton, {}, QPoint(5, 5));
      QCOMPARE(root->geometry(), ExpectedGrid(mode, 1280, 800));
      QVERIFY(!root->fullViewChild);
      QVERIFY(!root->fillsMainWindow);
      QVERIFY(!Control(*window, "close")->isHidden());
      QCOMPARE(window->Grid()->GetWindow(0)->isHidden(), false);
      // Coming back must restore the controls of the current mode and not simply show them all:
      // the progress bar returns in remote playback and stays hidden in live view.
      QCOMPARE(!Control(*window, "progress")->isHidden(), mode == VIEW_REMOTE);
    }
  }

  void TitleStripAndBackground() {
    Resize(1280, 800);
    QCoreApplication::processEvents();
    const QImage picture = window->grab().toImage();
    // x = 60 lies between the about button, which ends at 25, and the caption buttons, which start
    // at 1205, so the strip itself is sampled. Rows 0 and 24 are its first and last, where its
    // shading has its two end colours.
    QCOMPARE(picture.pixelColor(60, 0), QColor(135, 135, 139));
    QCOMPARE(picture.pixelColor(60, 24), QColor(167, 169, 171));
    QCOMPARE(picture.pixelColor(290, 400), QColor(40, 40, 50));  // between the column and the grid
  }

  void DraggingByTheTitleStrip() {
    Resize(1000, 700);
    window->move(50, 40);
    QCoreApplication::processEvents();
    const QPoint start = window->pos();
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(200, 10));
    QVERIFY(window->IsDraggingWindow());
    // Built by hand so that the event carries the held left button and a global position worked
    // out before the window moves. From 200, 10 to 230, 30 is a step of 30, 20, which the window's
    // position has to follow exactly.
    QMouseEvent move(QEvent::MouseMove, QPointF(230, 30), window->mapToGlobal(QPointF(230, 30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    QCOMPARE(window->pos(), start + QPoint(30, 20));
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(230, 30));
    QVERIFY(!window->IsDraggingWindow());
    // The press goes straight to the window, not to the button lying at that point, so the window
    // itself has to leave this part of the strip out of dragging.
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(950, 10));  // the caption buttons' part
    QVERIFY(!window->IsDraggingWindow());
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(950, 10));
    window->setWindowState(Qt::WindowMaximized);
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(200, 10));
    QVERIFY(!window->IsDraggingWindow());  // maximised: no drag
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(200, 10));
  }

  void CaptionButtonsAndAboutBox() {
    QTest::mouseClick(Control(*window, "maximize"), Qt::LeftButton);  // maximised: restore
    QVERIFY(!window->isMaximized());
    QTest::mouseClick(Control(*window, "maximize"), Qt::LeftButton);
    QVERIFY(window->isMaximized());
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(window->isVisible());  // Escape does not close the main window

    QString title, line;
    // The click on "about" returns only once the modal box is closed, so the code that reads and
    // closes the box is queued beforehand and runs in the box's own event loop. The two strings
    // can be captured by reference because they outlive that loop.
    QTimer::singleShot(0, [&] {
      auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
      if (!about) return;
      title = about->windowTitle();
      line = about->findChild<QWidget*>("name")->property("text").toString();
      about->accept();
    });
    QTest::mouseClick(Control(*window, "about"), Qt::LeftButton);
    QCOMPARE(title, QString("Lumo Player"));
    QCOMPARE(line, QString("Lumo Player, version 0.1"));

    QTest::mouseClick(Control(*window, "close"), Qt::LeftButton);
    // Closing ends the dialog as rejected and hides it, but the object lives on until cleanup()
    // deletes it.
    QCOMPARE(window->result(), int(QDialog::Rejected));
    QVERIFY(!window->isVisible());
  }

  void TimerGuardOfTwoSeconds() {
    // The window from init() was made under the ordinary guard clock. It is replaced by one
    // created after the simulated clock is in place, so that its guard is counted from 50000.
    window->OnDestroy();
    delete window;
    lumo::SimulatedClock clock(50000);
    ScopedGuardClock scoped(clock);
    window = new MainWindow(TestSettings());
    QVERIFY(window->OnInitDialog());
    QCOMPARE(window->OnProgressTick(), MainWindow::TimerWork::Guarded);
    clock.Advance(1999);
    // The guard covers the first 2000 ms: at 51999 a tick is still held back, at 52000 it is let
    // through. In live view there is then nothing for it to do.
    QCOMPARE(window->OnProgressTick(), MainWindow::TimerWork::Guarded);
    clock.Advance(1);
    QCOMPARE(window->OnProgressTick(), MainWindow::TimerWork::Nothing);
    window->EnterMode(VIEW_FILES);
    // Entering a mode does not start the guard again: the tick does this mode's work at once, with
    // the clock unmoved.
    QCOMPARE(window->OnProgressTick(), MainWindow::TimerWork::LocalProgress);
    window->EnterMode(VIEW_REMOTE);
    QCOMPARE(window->OnProgressTick(), MainWindow::TimerWork::RemoteProgress);
    window->RestartProgressGuard();  // as a seek does
    QCOMPARE(window->OnProgressTick(), MainWindow::TimerWork::Guarded);
    // Tears the window down while the simulated clock still exists. cleanup() calls OnDestroy()
    // once more before the delete, so it has to bear a second call.
    window->OnDestroy();
  }

  void StopLocalPlaybackFreesEveryWindow() {
    SetMode(VIEW_FILES);
    window->SetSplitCount(9);
    const int channel = window->Engine()->OpenChannel(window->Grid()->GetSurfaceHandle(2), 0);
    QVERIFY(channel >= 0);
    // Stands in for a playing file without opening one: the channel number as the window's value,
    // a title, and a list row in the channel's record. Stop() has to reset all three, and -1 is
    // the mark of a free window and of no row.
    window->Grid()->SetWindowValue(2, channel);
    window->Grid()->SetWindowTitle(2, "recording.264");
    window->Playback().Ports().Record(channel).listItem = 3;
    window->Playback().Stop();
    QCOMPARE(window->Grid()->GetWindowValue(2), -1);
    QCOMPARE(window->Grid()->GetWindow(2)->Title(), std::string());
    QCOMPARE(window->Playback().Ports().Record(channel).listItem, -1);
    // Stopping also leaves the first window selected.
    QCOMPARE(window->Grid()->Selected(), window->Grid()->GetWindow(0));
    // Every engine channel was closed: the table hands out its first slot again.
    const int again = window->Engine()->OpenChannel(window->Grid()->GetSurfaceHandle(0), 0);
    QCOMPARE(again, 0);
    window->Engine()->CloseChannel(again);
  }
};

LUMO_PLAYER_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
