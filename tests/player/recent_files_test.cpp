// The recent files kept in the settings: the latest first, one entry per file, at
// most ten, and entries that do not parse left out.

#include <QTemporaryDir>
#include <QTest>

#include "mainwnd/recent_files.h"
#include "platform/profile.h"
#include "player_test_main.h"

// Drives CRecentFiles against a config.ini in a temporary folder made anew for each test, so no
// list carries over. One test fills the list through Remember; the other writes the stored string
// directly and checks what List makes of it.
class RecentFilesTest : public QObject {
  Q_OBJECT

 private slots:
  void TheLatestComesFirstAndTenAreKept() {
    QTemporaryDir folder;
    CRecentFiles recent(folder.filePath("config.ini").toStdString());
    QVERIFY(recent.List().empty());
    // The names hold ; | and %, which the stored string uses as separators and escape, so they
    // must come back unchanged.
    for (int n = 0; n < 12; ++n) QVERIFY(recent.Remember("/rec/" + QString::number(n) + ";a|b%.264", n * 10));
    QVERIFY(recent.Remember("/rec/3;a|b%.264", 99));  // played again: first, once
    const std::vector<RecentFile> files = recent.List();
    QCOMPARE(files.size(), CRecentFiles::kMaxFiles);
    QCOMPARE(files[0].path, QString("/rec/3;a|b%.264"));
    QCOMPARE(files[0].positionSeconds, 99);
    QCOMPARE(files[1].path, QString("/rec/11;a|b%.264"));
    for (const RecentFile& file : files) QVERIFY(file.path != "/rec/0;a|b%.264" && file.path != "/rec/1;a|b%.264");
  }

  void EntriesThatAreNoFilesAreLeftOut() {
    QTemporaryDir folder;
    const std::string file = folder.filePath("config.ini").toStdString();
    // Entries are position|path, with %2F for a slash. Refused here: a position that is no number,
    // a negative one, a relative path, and entries lacking a part.
    QVERIFY(WritePrivateProfileString("Recent", "Files",
                                      "5|%2Fok.264;x|%2Fbad.264;-1|%2Fneg.264;7|relative.264;3;|;12|%2Fsecond.264",
                                      file.c_str()));
    const std::vector<RecentFile> files = CRecentFiles(file).List();
    QCOMPARE(files.size(), size_t(2));
    QCOMPARE(files[0].path, QString("/ok.264"));
    // 12 belongs to the last entry, so refused ones before it don't end the reading.
    QCOMPARE(files[1].positionSeconds, 12);
  }
};

LUMO_PLAYER_TEST_MAIN(RecentFilesTest)
#include "recent_files_test.moc"
