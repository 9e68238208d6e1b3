// The list and header controls: row height, the header's colours and titles, the
// tiled background that scrolls with the rows, highlight, cut texts, dragging a row
// and files dropped from a file manager.

#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "widgets/report_list.h"
#include "player_test_main.h"

namespace {

// A picture whose every pixel says where it lies.
QImage Pattern(int width, int height) {
  QImage picture(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.setPixel(x, y, qRgb(20 + x * 25, 20 + y * 30, 90));
  return picture;
}

QImage Grab(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace

class ListCtrlTest : public QObject {
  Q_OBJECT

  QTemporaryDir folder;
  ReportList* list = nullptr;
  QWidget* host = nullptr;

  void Columns(std::initializer_list<int> widths, std::vector<QString> titles) {
    list->setColumnCount(static_cast<int>(widths.size()));
    int column = 0;
    for (int width : widths) list->Header()->resizeSection(column++, width);
    list->Header()->SetTitles(std::move(titles));
  }

  void Rows(int count, const QStringList& texts = {}) {
    for (int row = 0; row < count; ++row) {
      auto* item = new QTreeWidgetItem(list, texts);
      item->setData(0, Qt::UserRole, row);
    }
  }

  // The row pixel's expected colour: the pattern from row 0's top-left corner.
  static QRgb TileAt(const QImage& pattern, int x, int y, int originY) {
    auto mod = [](int value, int step) { return ((value % step) + step) % step; };
    return pattern.pixel(mod(x, pattern.width()), mod(y - originY, pattern.height()));
  }

 private slots:
  void init() {
    host = new QWidget();
    host->resize(300, 220);
    list = new ReportList("fileList", host);
    list->setGeometry(0, 0, 300, 220);
    list->Header()->setStretchLastSection(false);
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host));
  }

  void cleanup() {
    delete host;
    host = nullptr;
  }

  void RowsAreTwentyPixelsHigh() {
    Columns({60, 80}, {"a", "b"});
    Rows(3, {"one", "two"});
    QCOMPARE(list->objectName(), QString("fileList"));
    for (int row = 0; row < 3; ++row) QCOMPARE(list->visualItemRect(list->topLevelItem(row)).height(), 20);
    QCOMPARE(list->ItemData(2), 2);
    QCOMPARE(list->ItemData(3), -1);
    QCOMPARE(list->ItemText(1, 1), QString("two"));
    QCOMPARE(list->ItemText(1, 5), QString());
  }

  void HeaderPaintsItsColoursAndTitlesWithoutRows() {
    Columns({60, 80, 50}, {"No.", "Name", "Type"});
    QCoreApplication::processEvents();
    const QImage header = Grab(list->Header());
    const QRgb fill = qRgb(100, 100, 250);
    const int bottom = header.height() - 1;
    for (int x : {1, 30, 59, 61, 139, 141, 189, 191, 250, header.width() - 1}) {
      QVERIFY2(header.pixel(x, 0) == fill, qPrintable(QString::number(x)));
      QVERIFY2(header.pixel(x, bottom) == fill, qPrintable(QString::number(x)));
    }
    // The title is drawn in black, centred in its column.
    bool black = false;
    for (int x = 61; x < 140; ++x)
      for (int y = 0; y < header.height(); ++y) black |= header.pixel(x, y) == qRgb(0, 0, 0);
    QVERIFY(black);
    // More columns than titles: the untitled cells are plain.
    list->Header()->SetTitles({"only"});
    const QImage partial = Grab(list->Header());
    for (int x = 61; x < 190; ++x)
      if (x != 140) QCOMPARE(partial.pixel(x, header.height() / 2), fill);  // 140: the left edge of column 2
  }

  void TheBackgroundIsTiledFromRowZeroAndScrollsWithIt() {
    const QString path = folder.filePath("tile.bmp");
    const QImage pattern = Pattern(7, 9);
    QVERIFY(pattern.save(path));
    QVERIFY(list->SetBackgroundImage(path));
    QCOMPARE(list->Background().width(), 7);
    QCOMPARE(list->Background().height(), 9);
    Columns({100, 100}, {"a", "b"});
    Rows(40);  // rows without text: they show the picture alone
    for (int scroll : {0, 3}) {
      list->verticalScrollBar()->setValue(scroll);
      QCoreApplication::processEvents();
      const QImage shown = Grab(list->viewport());
      const int originY = list->visualItemRect(list->topLevelItem(0)).top();
      QCOMPARE(originY, -scroll * 20);
      for (int y = 0; y < shown.height(); y += 5)
        for (int x = 0; x < shown.width(); x += 3)
          QVERIFY2(shown.pixel(x, y) == TileAt(pattern, x, y, originY), qPrintable(QString("%1,%2").arg(x).arg(y)));
    }
    // A picture that does not load leaves the list without one: the window colour.
    QVERIFY(!list->SetBackgroundImage(folder.filePath("missing.bmp")));
    QVERIFY(list->Background().isNull());
    const QImage plain = Grab(list->viewport());
    QCOMPARE(plain.pixel(150, 100), list->palette().color(QPalette::Base).rgb());
  }

  void HighlightAndCutTexts() {
    Columns({60, 30, 100}, {"a", "b", "c"});
    Rows(3, {"row", "a text far too long for its column", ""});
    list->topLevelItem(1)->setSelected(true);
    list->SetShowSelectionAlways(true);
    QCoreApplication::processEvents();
    const QImage shown = Grab(list->viewport());
    const QRect row = list->visualItemRect(list->topLevelItem(1));
    const QRgb highlight = list->palette().color(QPalette::Highlight).rgb();
    QCOMPARE(shown.pixel(58, row.top() + 1), highlight);   // the label of column 0
    QCOMPARE(shown.pixel(150, row.top() + 1), highlight);  // a further column
    // The long text stays inside its 30 pixels: the next column shows no text.
    const QImage other = Grab(list->viewport());
    const QRect row0 = list->visualItemRect(list->topLevelItem(0));
    for (int x = 91; x < 190; ++x)
      for (int y = row0.top(); y <= row0.bottom(); ++y)
        QCOMPARE(other.pixel(x, y), list->palette().color(QPalette::Base).rgb());
    // Without showSelectionAlways and without the focus nothing is highlighted.
    list->SetShowSelectionAlways(false);
    list->clearFocus();
    const QImage unfocused = Grab(list->viewport());
    QVERIFY(unfocused.pixel(150, row.top() + 1) != highlight);
  }

  void DraggingARowAndDroppingFiles() {
    Columns({60, 80}, {"a", "b"});
    Rows(3, {"one", "two"});
    const QPoint row2 = list->visualItemRect(list->topLevelItem(2)).center();
    QSignalSpy released(list, &ReportList::rowReleased);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, row2);
    QCOMPARE(list->DragRow(), -1);
    QTest::mouseMove(list->viewport(), row2 + QPoint(40, 0));
    QCOMPARE(list->DragRow(), 2);
    QTest::mouseMove(list->viewport(), QPoint(5, 5));
    QVERIFY(list->topLevelItem(2)->isSelected());  // a drag does not change the selection
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(list->DragRow(), -1);
    QCOMPARE(released.count(), 1);  // the row, where it was let go on the screen
    QCOMPARE(released.front().at(0).toInt(), 2);
    QCOMPARE(released.front().at(1).toPoint(), list->viewport()->mapToGlobal(QPoint(5, 5)));
    // A press on empty space starts no drag.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, QPoint(10, 200));
    QTest::mouseMove(list->viewport(), QPoint(60, 200));
    QCOMPARE(list->DragRow(), -1);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, QPoint(60, 200));
    QCOMPARE(released.count(), 2);
    QCOMPARE(released.back().at(0).toInt(), -1);  // a release without a drag

    list->setAcceptDrops(true);
    QSignalSpy dropped(list, &ReportList::filesDropped);
    const QString file = folder.filePath("a.264");
    QFile(file).open(QIODevice::WriteOnly);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file), QUrl("https://example.com/b.264"), QUrl::fromLocalFile(folder.path())});
    QDragEnterEvent enterFiles(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &enterFiles);
    QVERIFY(enterFiles.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &drop);
    QCOMPARE(dropped.count(), 1);
    // Local paths only; whoever takes them tells which are no files.
    QCOMPARE(dropped.front().front().toStringList(), (QStringList{file, folder.path()}));
    QMimeData text;
    text.setText("not a file");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &enter);
    QVERIFY(!enter.isAccepted());
  }
};

LUMO_PLAYER_TEST_MAIN(ListCtrlTest)
#include "list_ctrl_test.moc"
