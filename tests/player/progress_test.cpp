// The play progress bar: the jump on click, its arithmetic and its pictures.

#include <QSignalSpy>
#include <QTest>

#include "app/services/resource_paths.h"
#include "mainwnd/play_proc_ctrl.h"
#include "player_test_main.h"

class ProgressTest : public QObject {
  Q_OBJECT

  // A bar whose channel is exactly `channel` pixels wide.
  static void SizeChannel(CPlayProcCtrl& bar, int channel) {
    bar.resize(400, 18);
    bar.resize(400 + channel - bar.ChannelRect().width(), 18);
    QCOMPARE(bar.ChannelRect().width(), channel);
  }

 private slots:
  void ArithmeticTable() {
    const QRect channel(10, 7, 300, 4);
    const struct {
      int x, minimum, maximum, expected;
    } cases[] = {
        {160, 0, 3600, 1800},       // half way
        {10, 0, 3600, 0},           // the channel's left edge
        {310, 0, 3600, 3600},       // its right edge
        {0, 0, 3600, -120},         // left of the channel: negative (the bar clamps it)
        {11, 0, 100, 0},            // truncated toward zero
        {9, 0, 100, 0},             // -0.33 truncated toward zero
        {160, 100, 200, 50},        // the minimum is not added back
        {160, 0, 2000000000, 1000000000},  // a product beyond 32 bits
    };
    for (const auto& c : cases) {
      int position = -99;
      QVERIFY(CPlayProcCtrl::PositionAt(c.x, channel, c.minimum, c.maximum, &position));
      QCOMPARE(position, c.expected);
    }
    int untouched = -99;
    QVERIFY(!CPlayProcCtrl::PositionAt(50, QRect(10, 0, 0, 4), 0, 3600, &untouched));
    QCOMPARE(untouched, -99);
  }

  void ClickJumpsToThePosition() {
    CPlayProcCtrl bar(1012, QString::fromStdString(SkinFolder()), nullptr);
    QVERIFY(!bar.ChannelImage().isNull());
    QVERIFY(!bar.ThumbImage().isNull());
    bar.setRange(0, 3600);
    SizeChannel(bar, 300);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QSignalSpy released(&bar, &CPlayProcCtrl::captureReleased);
    const int left = bar.ChannelRect().left();
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(left + 150, 9));
    QCOMPARE(bar.value(), 1800);
    QCOMPARE(released.count(), 1);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(0, 9));  // left of the channel
    QCOMPARE(bar.value(), 0);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(bar.width() - 1, 9));
    QCOMPARE(bar.value(), 3600);
    QTest::mouseClick(&bar, Qt::RightButton, {}, QPoint(left + 150, 9));
    QCOMPARE(bar.value(), 3600);  // only the left button jumps
  }

  void EmptyChannelKeepsThePosition() {
    CPlayProcCtrl bar(1012, QString::fromStdString(SkinFolder()), nullptr);
    bar.setRange(0, 3600);
    bar.setValue(700);
    bar.resize(bar.ThumbImage().width(), 18);  // the thumb takes the whole width
    QCOMPARE(bar.ChannelRect().width(), 0);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(3, 9));
    QCOMPARE(bar.value(), 700);
  }

  void PaintsBackgroundChannelAndThumb() {
    CPlayProcCtrl bar(1012, QString::fromStdString(SkinFolder()), nullptr);
    bar.setRange(0, 100);
    bar.setValue(50);
    bar.resize(300, 18);
    const QImage picture = bar.grab().toImage();
    const QColor corner = picture.pixelColor(0, 0);
    QVERIFY(qAbs(corner.red() - 40) <= 2 && qAbs(corner.green() - 40) <= 2 && qAbs(corner.blue() - 50) <= 2);
    const QRect thumb = bar.ThumbRect();
    QVERIFY(picture.pixelColor(thumb.center()) != corner);  // the thumb is drawn there
    QCOMPARE(thumb.height(), bar.ThumbImage().height() - 3);
    CPlayProcCtrl bare(1012, "/nonexistent/", nullptr);  // pictures missing: nothing drawn, no fault
    bare.resize(200, 18);
    QVERIFY(bare.ChannelImage().isNull());
    QCOMPARE(bare.grab().toImage().pixelColor(100, 9), QColor(40, 40, 50));
  }
};

LUMO_PLAYER_TEST_MAIN(ProgressTest)
#include "progress_test.moc"
