// The merge dialog on a real engine: its texts in both language files, a merge to
// its end, a cancelled one, what it refuses, and the channels a recording lacks.

#include "extra/merge_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "app/services/language_x.h"
#include "avfile/avfile.h"
#include "lumo/lumo_decode.h"
#include "merge_fixtures.h"

namespace {

const CLanguageX& English() {
  static CLanguageX table;
  if (!table.IsLoaded()) table.Load(LUMO_LANGUAGE_DIR "/Lumo_Player_Language-en.xml");
  return table;
}

// Serves as the dialog's text lookup and also gives the tests their expected texts, so a reworded
// message does not break those comparisons.
QString EnglishText(int id) {
  std::string text;
  English().GetString(id, text);
  return QString::fromStdString(text);
}

// Finds a control by its object name, which makes these names part of what the dialog must keep. A
// name that is absent gives null.
template <typename Widget>
Widget* Control(QWidget* dialog, const QString& name) {
  return dialog->findChild<Widget*>(name);
}

// Four channels of 4 s at 25 pictures per second, 100 pictures each; the mask 0x1 gives sound to
// channel 0 alone. The file is made on the first call and reused by the later ones.
std::string FourChannels() {
  std::vector<merge_test::RecordingChannel> channels;
  for (int channel = 0; channel < 4; ++channel)
    channels.push_back({channel, {.source = "testsrc=size=176x144:rate=25:duration=4"}});
  return merge_test::MakeRecording("dialog4.264", channels, 0x1);
}

}  // namespace

// Qt Test runs each private slot as a test, with init before it and cleanup after it. The engine
// is new for each test, but the folder is one for them all: outputs stay in it, and the merging
// test counts on its first names being free.
class DlgMergeTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    engine = CreateDecode();
    engine->Init(0);
    QVERIFY(folder.isValid());
  }
  void cleanup() { engine->Release(); }

  void everyTextIsInBothLanguages() {
    for (const char* file : {"Lumo_Player_Language-en.xml", "Lumo_Player_Language-cn.xml"}) {
      CLanguageX table;
      QVERIFY(table.Load((std::string(LUMO_LANGUAGE_DIR) + "/" + file).c_str()));
      // Relies on the text ids being consecutive; one added after MERGE_TEXT_BAD_SPAN is checked
      // only if this bound moves with it.
      for (int id = MERGE_TEXT_MENU; id <= MERGE_TEXT_BAD_SPAN; ++id) {
        std::string text;
        QVERIFY2(table.GetString(id, text) && !text.empty(), (std::string(file) + " " + std::to_string(id)).c_str());
      }
    }
  }

  void mergesToTheEndAndNamesTheNextOutputAnew() {
    const QString source = QString::fromStdString(FourChannels());
    const QString base = folder.filePath(QFileInfo(source).completeBaseName() + "_merge");
    MergeDialog dialog(engine, source, 0x0F, 4, folder.path(), EnglishText);
    // The controls count channels from 1, so this one is bit 1 of the mask 0x0F.
    Control<QCheckBox>(&dialog, "channel2")->setChecked(false);
    Control<QComboBox>(&dialog, "format")->setCurrentIndex(1);  // MP4
    QTest::mouseClick(Control<QPushButton>(&dialog, "start"), Qt::LeftButton);
    QVERIFY(dialog.Running());
    QVERIFY(!Control<QPushButton>(&dialog, "start")->isEnabled());
    // The macro keeps the event loop running while it waits, so the dialog can go on handling its
    // events.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Running(), 120000);
    QCOMPARE(Control<QProgressBar>(&dialog, "progress")->value(), 100);
    QCOMPARE(dialog.OutputPath(), base + ".mp4");
    QVERIFY(QFileInfo(dialog.OutputPath()).size() > 0);
    QCOMPARE(Control<QLabel>(&dialog, "status")->text(), "Merged into " + dialog.OutputPath());
    QCOMPARE(Control<QPushButton>(&dialog, "cancel")->text(), QString("Close"));

    Control<QComboBox>(&dialog, "format")->setCurrentIndex(0);
    QTest::mouseClick(Control<QPushButton>(&dialog, "start"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Running(), 120000);
    // No number is added yet: the first merge took the same base name, but with .mp4.
    QCOMPARE(dialog.OutputPath(), base + ".264");
    const merge_test::Output output = merge_test::ReadOutput(dialog.OutputPath().toStdString());
    QCOMPARE(output.openResult, AVFILE_OK);
    // The three chosen channels share one picture per moment, so 4 s give 100 pictures and not
    // 300.
    QCOMPARE(output.pictures.size(), size_t{100});
    QVERIFY(!output.audio.empty());

    QTest::mouseClick(Control<QPushButton>(&dialog, "start"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Running(), 120000);
    // An existing output is never replaced.
    QCOMPARE(dialog.OutputPath(), base + "_2.264");
  }

  void cancelKeepsWhatWasMerged() {
    MergeDialog dialog(engine, QString::fromStdString(FourChannels()), 0x0F, 4, folder.path(), EnglishText);
    QTest::mouseClick(Control<QPushButton>(&dialog, "start"), Qt::LeftButton);
    QCOMPARE(Control<QPushButton>(&dialog, "cancel")->text(), QString("Cancel"));
    QTest::mouseClick(Control<QPushButton>(&dialog, "cancel"), Qt::LeftButton);
    // Checked without waiting: the click on Cancel has to have ended the merge when it returns.
    QVERIFY(!dialog.Running());
    QVERIFY(Control<QLabel>(&dialog, "status")->text().startsWith("Stopped."));
    // Nothing under the output's name: what was merged is under its partial name.
    QVERIFY(!QFileInfo::exists(dialog.OutputPath()));
    // The status reads "Stopped.", a space, then the path, so field 1 is the path as long as the
    // folder's name has no space.
    const QString partial = Control<QLabel>(&dialog, "status")->text().section(' ', 1, 1);
    QVERIFY2(partial.contains("-partial"), qPrintable(partial));
    int result = 0;
    // What was merged before the stop must still be a container that opens and reads.
    avtest::ReadAll(partial.toStdString(), &result);
    QCOMPARE(result, AVFILE_OK);
  }

  // Provokes one refusal after another in the same dialog, mending each cause before the next
  // click, so that each message has a single reason.
  void refusesWhatCannotBeMerged() {
    MergeDialog dialog(engine, QString::fromStdString(FourChannels()), 0x0F, 4, folder.path(), EnglishText);
    auto* status = Control<QLabel>(&dialog, "status");
    auto* start = Control<QPushButton>(&dialog, "start");
    for (int channel = 0; channel < 4; ++channel)
      Control<QCheckBox>(&dialog, QString("channel%1").arg(channel + 1))->setChecked(false);
    QTest::mouseClick(start, Qt::LeftButton);
    QCOMPARE(status->text(), EnglishText(MERGE_TEXT_NO_CHANNEL));
    Control<QCheckBox>(&dialog, "channel1")->setChecked(true);
    Control<QSpinBox>(&dialog, "from")->setValue(3);
    Control<QSpinBox>(&dialog, "to")->setValue(2);
    QTest::mouseClick(start, Qt::LeftButton);
    QCOMPARE(status->text(), EnglishText(MERGE_TEXT_BAD_SPAN));
    // With "from" still at 3, a "to" of 0 is no bad span: the next click gets as far as the folder
    // check.
    Control<QSpinBox>(&dialog, "to")->setValue(0);
    Control<QLineEdit>(&dialog, "folder")->setText(folder.filePath("absent"));
    QTest::mouseClick(start, Qt::LeftButton);
    QCOMPARE(status->text(), EnglishText(MERGE_TEXT_NO_FOLDER));
    QVERIFY(!dialog.Running());
  }

  void offersOnlyTheRecordingsChannels() {
    // Bits 0, 2 and 7 are channels 1, 3 and 8. The named file does not exist; building the dialog
    // needs only the mask.
    MergeDialog dialog(engine, "unused.264", 0b10000101, 0, folder.path(), EnglishText);
    const bool enabled[] = {true, false, true, false};
    for (int channel = 0; channel < 4; ++channel) {
      auto* box = Control<QCheckBox>(&dialog, QString("channel%1").arg(channel + 1));
      QCOMPARE(box->isEnabled(), enabled[channel]);
      QCOMPARE(box->isChecked(), enabled[channel]);
    }
    auto* sound = Control<QComboBox>(&dialog, "sound");
    QCOMPARE(sound->count(), 4);  // none, 1, 3, 8
    QCOMPARE(sound->itemText(0), QString("No sound"));
    // An item's data is the channel counted from 0, so channel 8 carries 7.
    QCOMPARE(sound->itemData(3).toInt(), 7);
    QCOMPARE(sound->currentData().toInt(), 0);
  }

 private:
  CLumo_Decode* engine = nullptr;
  QTemporaryDir folder;
};

// Supplies main with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is declared in a source file, not a header.
QTEST_MAIN(DlgMergeTest)
#include "merge_dialog_test.moc"
