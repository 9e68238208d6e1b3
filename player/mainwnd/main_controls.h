#pragma once

// The controls of the main window: made as children of the window with their
// numbers as object names, their skin pictures and texts, and the layout and
// visibility of every control and panel in each view mode (the table in
// main_layout.h). Behaviour is connected by the window and its parts. GUI thread.

#include <QFont>
#include <QString>
#include <map>

#include "mainwnd/main_layout.h"

class ImageButton;
class ReportList;
class CPlayProcCtrl;
class QComboBox;
class QGroupBox;
class QSizeGrip;
class QSlider;
class QWidget;

class CMainControls {
 public:
  // Makes every control as a child of window, with the skin of skinFolder.
  CMainControls(QWidget& window, const QString& skinFolder);

  // A panel or a widget taking one of the PLACE_* places: placed by the layout and
  // shown in shownIn (PLACE_GRID: every mode).
  void AddPlace(int placeId, QWidget* widget, ViewMode shownIn);

  // The captions and tooltips from the language table; the labels' first texts.
  void LoadTexts(int progressMax);
  // The sound list: the "none" entry and one per window, "01" selected.
  void FillAudioSelector(int windows);

  // Every control and place at its place for the mode and a client area of W x H.
  void Layout(ViewMode mode, int width, int height);
  // Hides everything (false), or shows what the mode shows (true).
  void ShowModeControls(ViewMode mode, bool show);
  void ShowPlayControls(ViewMode mode, bool show);

  ImageButton* Button(int id) const;
  QWidget* Control(int id) const;
  QComboBox* AudioSelector() const { return m_audioSelector; }
  QSlider* Volume() const { return m_volume; }
  ReportList* FileList() const { return m_fileList; }
  CPlayProcCtrl* Progress() const { return m_progress; }

 private:
  void InitCaptionButtons();
  void InitModeButtons();
  void InitFileGroup();
  void InitSplitButtons();
  void InitAudioSelector();
  void InitProgressBand();
  void InitPlayButtons();
  void LoadSkin();
  ImageButton* AddButton(int id);
  QFont PixelFont(int pixels, bool bold = false) const;
  // The mode button's text font: its own size, or smaller until the text fits width.
  void FitModeButtonFont(QWidget* button, int width) const;
  static constexpr int kModeFontPixels = 14, kSmallestModeFontPixels = 9;
  static constexpr int kModeTextMargin = 4;  // left and right of a mode button's text

  QWidget& m_window;
  QString m_skinFolder;
  std::map<int, QWidget*> m_controls;  // every control by its number
  struct Place {
    QWidget* widget;
    ViewMode shownIn;
  };
  std::map<int, Place> m_places;  // the panels and the grid by PLACE_* id
  QComboBox* m_audioSelector = nullptr;
  QSlider* m_volume = nullptr;  // percent
  QSizeGrip* m_sizeGrip = nullptr;
  QGroupBox* m_fileGroup = nullptr;
  ReportList* m_fileList = nullptr;
  CPlayProcCtrl* m_progress = nullptr;
};
