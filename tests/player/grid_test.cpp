// The video window grid on its own: layouts, numbering, result codes, values and
// titles, hit tests, selection and frames, swapping, notifications, surfaces.

#include <QPaintEvent>
#include <QTest>
#include <QThread>
#include <thread>
#include <vector>

#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/video_wnd.h"
#include "mainwnd/widget_window.h"
#include "player_test_main.h"

namespace {

// The grid's owner window: keeps every notification it is sent.
class NotifyHost : public QWidget, public CWindowOwner {
 public:
  NotifyHost() { resize(900, 700); }
  // wParam carries the sending panel and lParam points to its PanelNotify. The answer goes back
  // through the handled field of that struct; the return value is 0 either way.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kMessage) {
      auto* notify = reinterpret_cast<PanelNotify*>(lParam);
      // The copy is taken before handled is set below, so the stored entry shows the notification
      // as it came in.
      received.push_back(*notify);
      senders.push_back(reinterpret_cast<CPanel*>(wParam));
      if (notify->code == handleCode) notify->handled = 1;
    }
    return 0;
  }
  HWND Handle() { return &window; }

  static constexpr UINT kMessage = 0x7F2;
  std::vector<PanelNotify> received;
  // Filled together with received, so senders[i] is the panel that sent received[i].
  std::vector<CPanel*> senders;
  int handleCode = 0;  // notifications of this code are marked handled
  // Declared last, so it is built after the vectors that WindowProc fills and destroyed before
  // them.
  CWidgetWindow window{this, this};
};

// Collects paint regions of one widget.
class PaintSpy : public QObject {
 public:
  explicit PaintSpy(QWidget* widget) { widget->installEventFilter(this); }
  // Returning false lets the widget still handle the event. Regions of several paints add up until
  // a test resets region.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
  QRegion region;
};

// Handling one event may post another, such as the paint that follows an update request, so the
// queue is worked through three times.
void Flush() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace

class GridTest : public QObject {
  Q_OBJECT

  NotifyHost* host = nullptr;
  CPanel* grid = nullptr;

  CPanelWnd* Root() { return grid->Root(); }

 private slots:
  // Qt Test runs init() before each test function and cleanup() after it, so every test starts
  // with a new host and an 800 x 600 grid. The pixel positions in the tests rest on that size.
  void init() {
    host = new NotifyHost();
    grid = new CPanel();
    QCOMPARE(grid->Create(QRect(0, 0, 800, 600), host->Handle()), 0);
    grid->SetNotifyWindow(host->Handle());
    grid->SetNotifyMessage(NotifyHost::kMessage);
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host));
  }

  void cleanup() {
    // The grid was given the handle of a window that is a member of host, so it is torn down while
    // host still exists.
    grid->Destroy();
    delete host;
  }

  void CreateLeavesOneWindowAndSixteenPoolCells() {
    QCOMPARE(grid->GetGroupCount(), 1);
    QCOMPARE(grid->GetWindowCount(), 1);
    QCOMPARE(int(Root()->pool.size()), 16);
    QCOMPARE(Root()->objectName(), QString("gridRoot"));
    QVERIFY(Root()->children[0]->surface);
    QCOMPARE(grid->GetWindowHandle(), Root()->Handle());
    QVERIFY(grid->GetSurfaceHandle(0));
    QVERIFY(!grid->GetSurfaceHandle(1));
    CPanel other;
    QCOMPARE(other.Create(QRect(), nullptr), -1);  // no parent window
  }

  void SquareLayoutsByCount() {
    const struct {
      int count, windows;
    } cases[] = {{0, 1}, {1, 1}, {2, 4}, {3, 4}, {4, 4}, {5, 9}, {7, 9}, {9, 9}, {10, 16}, {16, 16}, {17, 16}, {-3, 1}};
    // Starting from the largest layout makes the first case shrink the grid from 16 windows to 1.
    grid->SetSplit(16);
    // A count is rounded up to the next square: 5 gives 9 windows and 10 gives 16. Zero and
    // negative counts give 1, and 17 stays at 16. Eight is not in the table because it has a
    // layout of its own, tested in EightLayoutTable.
    for (const auto& c : cases) {
      grid->SetSplit(c.count);
      QCOMPARE(grid->GetWindowCount(), c.windows);
      QCOMPARE(grid->GetGroupCount(), c.windows);
      // Without swaps, window i is pool cell i in every square layout, whatever layout came
      // before.
      for (int i = 0; i < c.windows; ++i) QCOMPARE(grid->GetWindow(i), Root()->pool[size_t(i)]);
      QVERIFY(!grid->GetWindow(c.windows));
    }
  }

  void SquarePixelsAndFrameInsets() {
    grid->SetSplit(9);  // 800 x 600: columns of 266, 533, 800 pixels
    // Each cell is inset by 2 pixels on every side for its frame. The middle column runs from 266
    // to 533, which is 267 pixels, so its cells start at 268 and are 267 - 4 = 263 wide. The first
    // column is one pixel narrower: 266 - 4 = 262. Rows are 200 high, which leaves 196.
    const QRect expected[] = {{2, 2, 262, 196}, {268, 2, 263, 196}, {535, 2, 263, 196},
                              {2, 202, 262, 196}, {268, 202, 263, 196}, {535, 202, 263, 196},
                              {2, 402, 262, 196}, {268, 402, 263, 196}, {535, 402, 263, 196}};
    for (int i = 0; i < 9; ++i) {
      QCOMPARE(grid->GetWindow(i)->geometry(), expected[i]);
      // The surface leaves the 13-pixel title strip free.
      QCOMPARE(grid->GetWindow(i)->surface->geometry(), QRect(0, 0, expected[i].width(), expected[i].height() - 13));
    }
    // The handle's client size has to agree with the widget: window 4 is 263 x 196, and without
    // the title strip 196 - 13 = 183 high.
    RECT client{};
    QVERIFY(GetClientRect(grid->GetSurfaceHandle(4), &client));
    QCOMPARE(client.right, 263);
    QCOMPARE(client.bottom, 183);
    for (size_t i = 9; i < 16; ++i) QCOMPARE(Root()->pool[i]->geometry().size(), QSize(0, 0));
  }

  void EightLayoutTable() {
    grid->SetSplit(8);
    QCOMPARE(grid->GetWindowCount(), 8);
    // The places lie on a 4 x 4 raster of 200 x 150 units. Window 0 takes 3 x 3 of them; the
    // numbers then run down the right column and back along the bottom row from right to left.
    const QRect places[] = {{0, 0, 600, 450},   {600, 0, 200, 150},   {600, 150, 200, 150}, {600, 300, 200, 150},
                            {600, 450, 200, 150}, {400, 450, 200, 150}, {200, 450, 200, 150}, {0, 450, 200, 150}};
    for (int i = 0; i < 8; ++i) {
      QCOMPARE(Root()->FractionRect(grid->GetWindow(i)), places[i]);
      QCOMPARE(grid->GetWindow(i)->geometry(), places[i].adjusted(2, 2, -2, -2));
    }
    QVERIFY(Root()->pool[8]->geometry().isEmpty());  // outside the layout: no place
  }

  void NumberingAndResultCodes() {
    grid->SetSplit(16);
    QCOMPARE(grid->GetGroupWindowCount(3), 1);
    QCOMPARE(grid->GetGroupWindowCount(16), 0);
    QCOMPARE(grid->GetGroupWindowCount(-1), 0);
    QVERIFY(!grid->IsGroupSplit(0));
    // In an undivided layout each group holds one window, so group 5, position 0 is window 5. A
    // bad position gives -3 and a bad group -1.
    QCOMPARE(grid->GetWindowIndex(5, 0), 5);
    QCOMPARE(grid->GetWindowIndex(5, 1), -3);
    QCOMPARE(grid->GetWindowIndex(16, 0), -1);
    int group = -9, position = -9;
    QCOMPARE(grid->GetGroupOfWindow(7, &group, &position), 0);
    QCOMPARE(group, 7);
    QCOMPARE(position, 0);
    // Here a negative window number gives -1 and one past the end -3.
    QCOMPARE(grid->GetGroupOfWindow(-1, &group, &position), -1);
    QCOMPARE(grid->GetGroupOfWindow(16, &group, &position), -3);
    QCOMPARE(grid->GetWindowKind(3), 1);
    QCOMPARE(grid->GetWindowKind(16), -1);

    // The code tells which kind of index was out of range: -21 for kind 2, -11 for kind 1. A kind
    // that is neither gives -1.
    QCOMPARE(grid->Select(2, 20), -21);
    QCOMPARE(grid->Select(2, -1), -21);
    QCOMPARE(grid->Select(1, -1), -11);
    QCOMPARE(grid->Select(1, 16), -11);
    QCOMPARE(grid->Select(3, 0), -1);

    int kind = 0, index = 0;
    QCOMPARE(grid->GetSelection(&kind, &index), -1);  // nothing selected yet
    QCOMPARE(grid->Select(2, 6), 0);
    QCOMPARE(grid->GetSelection(&kind, &index), 0);
    QCOMPARE(kind, int(PANEL_KIND_WINDOW));
    QCOMPARE(index, 6);
    QCOMPARE(grid->GetSelectedIndex(&kind), 6);
    // The root is neither a window nor a group, so selecting it gives -2, which differs from the
    // -1 for no selection at all.
    grid->SelectCell(Root());
    QCOMPARE(grid->GetSelection(&kind, &index), -2);
    QCOMPARE(grid->FindCell(nullptr, &kind, &index), -1);
    QCOMPARE(grid->FindCell(Root(), &kind, &index), -2);
    grid->SetSplit(4);
    QCOMPARE(grid->FindCell(Root()->pool[10], &kind, &index), -3);  // a pool cell outside the layout
  }

  void GroupSplitMakesGroupsOfSeveralWindows() {
    grid->SetSplit(4);
    QCOMPARE(grid->SetGroupSplit(9, 4), -1);
    QCOMPARE(grid->SetGroupSplit(1, 4), 0);
    QCOMPARE(grid->GetGroupWindowCount(1), 4);
    QVERIFY(grid->IsGroupSplit(1));
    // Windows are numbered group by group: group 0 holds window 0, group 1 windows 1 to 4, group 2
    // window 5 and group 3 window 6, seven in all. Position 3 of group 1 is therefore 1 + 3 = 4.
    QCOMPARE(grid->GetWindowCount(), 7);
    QCOMPARE(grid->GetWindowKind(2), 2);
    QCOMPARE(grid->GetWindowIndex(1, 3), 4);
    QCOMPARE(grid->GetWindowIndex(2, 0), 5);
    CPanelWnd* group = Root()->children[1];
    QCOMPARE(grid->GetWindow(1), group->children[0]);
    int kind = 0, index = 0;
    QCOMPARE(grid->FindCell(group, &kind, &index), 0);
    QCOMPARE(kind, int(PANEL_KIND_GROUP));
    QCOMPARE(index, 1);
    QCOMPARE(grid->FindCell(group->children[2], &kind, &index), 0);
    QCOMPARE(kind, int(PANEL_KIND_WINDOW));
    QCOMPARE(index, 3);
    QCOMPARE(grid->HitTest(group->mapToGlobal(QPoint(2, 2))), 1);  // a window inside the group

    // Swapping two windows of different groups moves them between the groups.
    CPanelWnd* inGroup = grid->GetWindow(2);
    CPanelWnd* alone = grid->GetWindow(0);
    // The swap exchanges the cells themselves, with their parents, while the numbers stay with the
    // places. That is why window 0 is afterwards the cell that was inside the group.
    QCOMPARE(grid->SwapWindows(0, 2), 0);
    QCOMPARE(inGroup->parent, Root());
    QCOMPARE(alone->parent, group);
    QCOMPARE(grid->GetWindow(0), inGroup);
    QCOMPARE(grid->GetWindow(2), alone);
    QCOMPARE(grid->SetGroupSplit(1, 1), 0);  // back to one window
    QCOMPARE(grid->GetWindowCount(), 4);
  }

  void ValuesAndTitlesSurviveLayoutChanges() {
    grid->SetSplit(16);
    std::vector<CPanelWnd*> cells;
    for (int i = 0; i < 16; ++i) {
      cells.push_back(grid->GetWindow(i));
      QCOMPARE(grid->GetWindowValue(i), -1);
      QCOMPARE(grid->SetWindowValue(i, 100 + i), 0);
      QCOMPARE(grid->SetWindowTitle(i, "window " + std::to_string(i)), 0);
    }
    // A caller cannot tell this 0 from a stored value of 0, so the index has to be checked against
    // the window count first. The setters differ too: past the end SetWindowValue reports -1,
    // while SetWindowTitle returns 0.
    QCOMPARE(grid->GetWindowValue(16), 0);  // past the last window: 0, not -1
    QCOMPARE(grid->SetWindowValue(16, 1), -1);
    QCOMPARE(grid->SetWindowTitle(16, "none"), 0);

    // Values and titles belong to the pool cells, not to the numbers. Cells 4 to 15 drop out of
    // this layout but keep theirs, and the next SetSplit(16) brings them back.
    grid->SetSplit(4);
    QCOMPARE(grid->GetWindowValue(4), 0);
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(grid->GetWindow(i), cells[size_t(i)]);
      QCOMPARE(grid->GetWindowValue(i), 100 + i);
    }
    grid->SetSplit(16);
    for (int i = 0; i < 16; ++i) {
      QCOMPARE(grid->GetWindow(i), cells[size_t(i)]);
      QCOMPARE(grid->GetWindowValue(i), 100 + i);
      QCOMPARE(cells[size_t(i)]->Title(), "window " + std::to_string(i));
    }
  }

  void HitTestCodes() {
    grid->SetSplit(4);  // cells of 400 x 300
    const QPoint origin = Root()->mapToGlobal(QPoint(0, 0));
    QCOMPARE(grid->HitTest(origin + QPoint(10, 10)), 0);
    QCOMPARE(grid->HitTest(origin + QPoint(410, 10)), 1);
    QCOMPARE(grid->HitTest(origin + QPoint(10, 310)), 2);
    QCOMPARE(grid->HitTest(origin + QPoint(799, 599)), 3);
    QCOMPARE(grid->HitTest(origin + QPoint(0, 0)), 0);     // on the frame of window 0
    QCOMPARE(grid->HitTest(origin + QPoint(401, 150)), 1);  // on the frame of window 1
    QCOMPARE(grid->HitTest(origin + QPoint(800, 10)), -1);  // outside the grid
    QCOMPARE(grid->HitTest(origin + QPoint(-1, -1)), -1);
    // Group 3 now holds windows 3 to 6 in cells of 200 x 150. The point (500, 400) is (100, 100)
    // within the group, so it falls in the first of them, window 3.
    grid->SetGroupSplit(3, 4);
    QCOMPARE(grid->HitTest(origin + QPoint(500, 400)), 3);
    // Child 2 is window 3 + 2 = 5. Its normal place is lower left in the group, away from the
    // tested point, so the result 5 can only come from the full view.
    Root()->children[3]->fullViewChild = Root()->children[3]->children[2];
    QCOMPARE(grid->HitTest(origin + QPoint(500, 400)), 5);  // the group's full-view child
  }

  void SelectionNotifiesAndPaintsTheFrames() {
    grid->SetSplit(4);
    // Drops whatever the layout change sent, so that the count below covers Select alone.
    host->received.clear();
    QCOMPARE(grid->Select(2, 3), 0);
    QCOMPARE(int(host->received.size()), 1);
    QCOMPARE(host->received[0].code, int(PANEL_NOTIFY_SELECTED));
    QCOMPARE(host->received[0].kind, int(PANEL_KIND_WINDOW));
    QCOMPARE(host->received[0].index, 3);
    QCOMPARE(host->senders[0], grid);
    Flush();
    const QImage picture = Root()->grab().toImage();
    const QColor green(0, 255, 0), white(255, 255, 255);
    // Window 3 occupies (400, 300)-(800, 600): its frame is green, the others white.
    QCOMPARE(picture.pixelColor(400, 300), green);
    QCOMPARE(picture.pixelColor(401, 450), green);
    QCOMPARE(picture.pixelColor(799, 599), green);
    QCOMPARE(picture.pixelColor(0, 0), white);
    QCOMPARE(picture.pixelColor(398, 10), white);
    QCOMPARE(picture.pixelColor(200, 150), QColor(85, 85, 85));  // an empty surface
    // Window 0 spans y = 2 to 297 and its strip is the last 13 rows, 285 to 297, so y = 290 lies
    // in it.
    QCOMPARE(picture.pixelColor(200, 290), QColor(58, 110, 165));  // the title strip

    grid->SetSelectedBorderColor(RGB(255, 0, 0));
    Flush();
    QCOMPARE(Root()->grab().toImage().pixelColor(400, 300), QColor(255, 0, 0));
  }

  void NotificationsReachTheCallbackUnlessHandled() {
    // Static, because a lambda without captures can still reach it. It outlives the test function
    // and is therefore cleared first.
    static std::vector<PanelNotify> calls;
    calls.clear();
    int user = 0;
    QCOMPARE(grid->SetNotifyCallback([](CPanel*, PanelNotify* notify, void*) { calls.push_back(*notify); }, &user),
             static_cast<void*>(&user));
    grid->SetSplit(4);
    grid->Select(1, 2);
    // The list was not cleared after SetSplit(4), so a count of 1 also shows that the layout
    // change made no call.
    QCOMPARE(int(calls.size()), 1);
    host->handleCode = PANEL_NOTIFY_SELECTED;
    grid->Select(1, 1);
    QCOMPARE(int(calls.size()), 1);  // handled by the window: the callback is not called
    host->handleCode = 0;
    // user is a local variable, so the pointer to it is withdrawn before the test returns and
    // cleanup() destroys the grid.
    grid->SetNotifyCallback(nullptr, nullptr);
  }

  void SurfacesNotifyCreationAndDestruction() {
    grid->SetSplit(4);
    grid->SetGroupSplit(0, 4);  // window 0 becomes a group of four
    host->received.clear();
    grid->SetGroupSplit(0, 1);  // ... and one window again: its surface is made anew
    bool created = false;
    // The list is searched instead of compared entry by entry, since other notifications may come
    // with this one.
    for (const PanelNotify& notify : host->received)
      created |= notify.code == PANEL_NOTIFY_CREATED && notify.kind == PANEL_KIND_WINDOW && notify.index == 0;
    QVERIFY(created);
    host->received.clear();
    grid->SetGroupSplit(0, 4);
    bool destroyed = false;
    for (const PanelNotify& notify : host->received)
      destroyed |= notify.code == PANEL_NOTIFY_DESTROYING && notify.index == 0;
    QVERIFY(destroyed);
  }

  void ClicksSelectAndNotify() {
    grid->SetSplit(4);
    CVideoWnd* surface = grid->GetWindow(2)->surface;
    host->received.clear();
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(grid->Selected(), grid->GetWindow(2));
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(5, 5));  // already selected: sent again
    QTest::mouseClick(surface, Qt::RightButton, {}, QPoint(5, 5));
    // Two left clicks and one right click make exactly three notifications; presses and releases
    // do not count separately.
    QCOMPARE(int(host->received.size()), 3);
    QCOMPARE(host->received[0].code, int(PANEL_NOTIFY_SELECTED));
    QCOMPARE(host->received[1].code, int(PANEL_NOTIFY_SELECTED));
    QCOMPARE(host->received[1].index, 2);
    QCOMPARE(host->received[2].code, int(PANEL_NOTIFY_RIGHT_BUTTON));
    QCOMPARE(host->received[2].index, 2);

    host->handleCode = PANEL_NOTIFY_DOUBLE_CLICK;  // a receiver that handles it stops the full view
    QTest::mouseDClick(surface, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!Root()->fullViewChild);
    host->handleCode = 0;
    QTest::mouseDClick(surface, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(Root()->fullViewChild, grid->GetWindow(2));
    QVERIFY(grid->IsFullView(-1));
    // In full view the cell fills the whole grid without the 2-pixel inset, and it keeps its
    // number: the hit test below gives 2 at a point that normally belongs to window 0.
    QCOMPARE(grid->GetWindow(2)->geometry(), QRect(0, 0, 800, 600));
    QVERIFY(grid->GetWindow(0)->isHidden());
    QCOMPARE(grid->HitTest(Root()->mapToGlobal(QPoint(5, 5))), 2);
  }

  void SwapGroupsCodesAndPlaces() {
    grid->SetSplit(1);
    QCOMPARE(grid->SwapGroups(0, 0), -1);  // a single group
    grid->SetSplit(4);
    // The codes name the fault: -2 for a bad first group, -3 for a bad second one, -4 for the same
    // group twice. SwapWindows answers -1 both for equal and for out-of-range numbers.
    QCOMPARE(grid->SwapGroups(4, 0), -2);
    QCOMPARE(grid->SwapGroups(0, -1), -3);
    QCOMPARE(grid->SwapGroups(1, 1), -4);
    CPanelWnd* first = grid->GetWindow(0);
    CPanelWnd* last = grid->GetWindow(3);
    QCOMPARE(grid->SwapGroups(0, 3), 0);
    QCOMPARE(grid->GetWindow(0), last);
    QCOMPARE(last->geometry(), QRect(2, 2, 396, 296));
    QCOMPARE(first->geometry(), QRect(402, 302, 396, 296));
    QCOMPARE(grid->SwapWindows(1, 1), -1);
    QCOMPARE(grid->SwapWindows(1, 9), -1);
    QCOMPARE(grid->SwapWindows(0, 3), 0);
    QCOMPARE(grid->GetWindow(0), first);
    // A later layout keeps every cell once.
    grid->SwapWindows(0, 2);
    // One swap is still in effect here. Growing from 4 to 16 windows must add the twelve unused
    // cells without taking a moved one a second time.
    grid->SetSplit(16);
    std::vector<CPanelWnd*> seen;
    for (int i = 0; i < 16; ++i) {
      QVERIFY(std::find(seen.begin(), seen.end(), grid->GetWindow(i)) == seen.end());
      seen.push_back(grid->GetWindow(i));
    }
  }

  void TitlesRepaintTheStripOrTheCell() {
    grid->SetSplit(4);
    Flush();
    CPanelWnd* cell = grid->GetWindow(1);
    cell->surface->hide();  // so that the cell's own paint shows what it invalidated
    Flush();
    // Installed after the Flush, so the paint caused by hiding the surface is not counted.
    PaintSpy spy(cell);
    cell->SetTitle("camera 2");
    Flush();
    QCOMPARE(spy.region.boundingRect(), QRect(0, cell->height() - 13, cell->width(), 13));
    spy.region = QRegion();
    cell->SetTitle("");
    Flush();
    QCOMPARE(spy.region.boundingRect(), cell->rect());  // an empty title repaints the whole cell
    cell->surface->show();

    // Titles may be set from another thread while the cell paints.
    std::thread writer([cell] {
      for (int i = 0; i < 200; ++i) cell->SetTitle("t" + std::to_string(i));
    });
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    // Joined before the title is read, so the last one written, t199, is the one expected.
    writer.join();
    Flush();
    QCOMPARE(cell->Title(), std::string("t199"));
    QImage strip = cell->grab().toImage();
    QCOMPARE(strip.pixelColor(1, cell->height() - 1), QColor(58, 110, 165));
  }

  void EnginePixelsReachTheSurfaceFromAnyThread() {
    grid->SetSplit(4);
    Flush();
    HWND surface = grid->GetSurfaceHandle(0);
    RECT client{};
    GetClientRect(surface, &client);
    // Pixels are 32 bits as 0x00RRGGBB: FF, 80 and 00 are red 255, green 128 and blue 0. The last
    // argument of PutPixels is the row length in bytes, four per pixel.
    std::vector<uint32_t> pixels(size_t(client.right) * client.bottom, 0x00FF8000);  // orange
    std::thread engine([&] { surface->PutPixels(0, 0, pixels.data(), client.right, client.bottom, client.right * 4); });
    engine.join();
    Flush();
    QCOMPARE(grid->GetWindow(0)->surface->grab().toImage().pixelColor(10, 10), QColor(255, 128, 0));
    grid->GetWindow(0)->surface->ClearPicture();
    Flush();
    QCOMPARE(grid->GetWindow(0)->surface->grab().toImage().pixelColor(10, 10), QColor(85, 85, 85));
  }

  void TinyCellsGiveEmptySurfaces() {
    Root()->setGeometry(0, 0, 40, 40);
    grid->SetSplit(16);  // cells of 10 x 10: less than the title strip
    // A 10 x 10 cell is 10 - 4 = 6 pixels high inside its frame. Taking off the 13-pixel strip
    // would give -7, so the height has to stop at 0.
    QCOMPARE(grid->GetWindow(0)->surface->height(), 0);
    RECT client{};
    GetClientRect(grid->GetSurfaceHandle(0), &client);
    QCOMPARE(client.bottom, 0);
  }
};

LUMO_PLAYER_TEST_MAIN(GridTest)
#include "grid_test.moc"
