// Every text of the player's windows and dialogs fits its control in English and in
// Chinese at the smallest screen the player supports, 1024 x 768: the main window in
// each view mode with its panels, and the dialogs a user opens from it. A text wider
// than its label or button (by Qt's font metrics) is named with its control.

#include <QTest>

#include "app/services/resource_paths.h"
#include "device/download_span_dialog.h"
#include "device/find_device_dialog.h"
#include "device/remote_recordings_panel.h"
#include "device/live_view_panel.h"
#include "mainwnd/about_dlg.h"
#include "mainwnd/settings_dialog.h"
#include "mainwnd/main_window.h"
#include "player_test_main.h"
#include "text_fit.h"

namespace {

const char* const kLanguageFiles[] = {"Lumo_Player_Language-en.xml", "Lumo_Player_Language-cn.xml"};

// The cut texts of a dialog shown at the size its layout gives it.
QStringList CutTextsOfDialog(QDialog& dialog) {
  dialog.show();
  if (!QTest::qWaitForWindowExposed(&dialog)) return {"the dialog was not shown"};
  QStringList cut = CutTexts(dialog);
  dialog.hide();
  return cut;
}

}  // namespace

class TextsFitTest : public QObject {
  Q_OBJECT

  CLanguageX m_language;

  void UseLanguage(const char* file) {
    m_language.Load((ResourceFolder() + "/" + file).c_str());
    InstallAppLanguage(&m_language, file);
  }

 private slots:
  void initTestCase() { QVERIFY(TestSettings().CreateFrom(ResourceFolder() + "/config.ini")); }

  void TheMainWindowInEachMode_data() {
    QTest::addColumn<QString>("language");
    for (const char* file : kLanguageFiles) QTest::newRow(file) << QString(file);
  }
  void TheMainWindowInEachMode() {
    QFETCH(QString, language);
    UseLanguage(language.toUtf8().constData());
    MainWindow window(TestSettings());
    LiveViewPanel* live = nullptr;
    connect(&window, &MainWindow::initialised, this, [&] {
      live = InstallLivePanel(window, TestSettings());
      InstallRemotePanel(window, *live);
    });
    QVERIFY(window.OnInitDialog());
    window.setWindowState(Qt::WindowNoState);
    window.setGeometry(0, 0, 1024, 768);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (const ViewMode mode : {VIEW_FILES, VIEW_LIVE, VIEW_REMOTE}) {
      window.EnterMode(mode);
      window.Layout(1024, 768);
      QCoreApplication::processEvents();
      const QStringList cut = CutTexts(window);
      QVERIFY2(cut.isEmpty(), qPrintable(QString("mode %1: ").arg(mode) + cut.join(" | ")));
    }
    window.OnDestroy();
  }

  void TheDialogs_data() { TheMainWindowInEachMode_data(); }
  void TheDialogs() {
    QFETCH(QString, language);
    UseLanguage(language.toUtf8().constData());
    SettingsDialog settings(TestSettings());
    settings.OnInitDialog();
    QStringList cut = CutTextsOfDialog(settings);
    CAboutDlg about;
    cut << CutTextsOfDialog(about);
    DownloadSpanDialog download;
    cut << CutTextsOfDialog(download);
    FindDeviceDialog search(TestSettings());
    search.OnInitDialog();
    cut << CutTextsOfDialog(search);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(" | ")));
  }
};

LUMO_PLAYER_TEST_MAIN(TextsFitTest)
#include "texts_fit_test.moc"
