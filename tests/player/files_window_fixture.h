#pragma once

// The base of the snapshot tests: a recording made once, and for every test a main
// window of its own in local files mode whose snapshots go to a fresh folder.

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "mainwnd/main_window.h"
#include "player_test_main.h"
#include "recording_fixture.h"
#include "widgets/image_button.h"

class FilesWindowFixture : public QObject {
 protected:
  // In initTestCase: the recording folder/name.
  void MakeFixtureRecording(const QString& name, const RecordingRecipe& recipe) {
    QString error;
    recording = MakeRecording(folder.path(), name, recipe, &error);
    QVERIFY2(!recording.isEmpty(), qPrintable(error));
  }
  // In init.
  void OpenWindow() {
    window = new MainWindow(TestSettings());
    QVERIFY(window->OnInitDialog());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTest::mouseClick(window->Buttons().modeFiles, Qt::LeftButton);
    static int run = 0;
    pictures = folder.filePath(QString("pictures%1").arg(++run));
    QVERIFY(QDir().mkpath(pictures));
    window->SetFolders({pictures.toStdString(), window->Folders().videoPath});
  }
  // In cleanup.
  void CloseWindow() {
    window->OnDestroy();
    delete window;
    window = nullptr;
  }

  QTemporaryDir folder;
  QString recording;
  QString pictures;
  MainWindow* window = nullptr;
};
