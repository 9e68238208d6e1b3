#pragma once

// The controls of the main window: made as children of the window, each a named
// member with a word for its object name (the tests find them by it), their skin
// pictures and texts, and the layout and visibility of every control and panel in
// each view mode (the table in main_layout.h). Behaviour is connected by the window
// and its parts. GUI thread.

#include <QFont>
#include <QString>
#include <array>
#include <initializer_list>

#include "mainwnd/main_layout.h"

class ImageButton;
class ReportList;
class CPlayProcCtrl;
class QComboBox;
class QGroupBox;
class QSizeGrip;
class QSlider;
class QWidget;

// The image buttons and labels of the window, by their role.
struct MainButtons {
  // The title strip: the logo (About), the device label and the caption buttons.
  ImageButton* about;
  ImageButton* deviceLabel;
  ImageButton* close;
  ImageButton* minimize;
  ImageButton* maximize;
  // The mode row.
  ImageButton* modeLive;
  ImageButton* modeRemote;
  ImageButton* modeFiles;
  ImageButton* deviceConfig;
  ImageButton* settings;
  ImageButton* mapButton;
  // Local files.
  ImageButton* addFiles;
  // The grid's layouts and the sound.
  ImageButton* split4;
  ImageButton* split8;
  ImageButton* split9;
  ImageButton* split16;
  ImageButton* speaker;  // an icon: a click does nothing
  // The time labels of the progress band.
  ImageButton* startLabel;
  ImageButton* totalLabel;
  ImageButton* positionLabel;
  ImageButton* thumbLabel;
  // The play band.
  ImageButton* play;
  ImageButton* stop;
  ImageButton* pause;
  ImageButton* clear;  // stop all
  ImageButton* fast;
  ImageButton* slow;
  ImageButton* step;
  ImageButton* capture;
  ImageButton* backup;
  ImageButton* stepBack;
};

class MainControls {
 public:
  // Makes every control as a child of window, with the skin of skinFolder.
  MainControls(QWidget& window, const QString& skinFolder);

  // A panel or a widget taking one of the PLACE_GRID, PLACE_*_PANEL places: placed by
  // the layout and shown in shownIn (PLACE_GRID: every mode).
  void AddPlace(MainPlace place, QWidget* widget, ViewMode shownIn);
  // An empty panel of the window's colour at a place, hidden until its mode shows it;
  // the panel that fills it is made later.
  QWidget* AddPanelPlace(MainPlace place, const char* name, ViewMode shownIn);

  // The captions and tooltips from the language table; the labels' first texts.
  void LoadTexts(int progressMax);
  // The sound list: the "none" entry and one per window, "01" selected.
  void FillAudioSelector(int windows);

  // Every control and place at its place for the mode and a client area of W x H.
  void Layout(ViewMode mode, int width, int height);
  // Hides everything (false), or shows what the mode shows (true).
  void ShowModeControls(ViewMode mode, bool show);
  void ShowPlayControls(ViewMode mode, bool show);

  const MainButtons& Buttons() const { return m_buttons; }
  QComboBox* AudioSelector() const { return m_audioSelector; }
  QSlider* Volume() const { return m_volume; }
  ReportList* FileList() const { return m_fileList; }
  CPlayProcCtrl* Progress() const { return m_progress; }
  QGroupBox* FileGroup() const { return m_fileGroup; }
  QWidget* SizeGrip() const;

 private:
  void InitCaptionButtons();
  void InitModeButtons();
  void InitFileGroup();
  void InitSplitButtons();
  void InitAudioSelector();
  void InitProgressBand();
  void InitPlayButtons();
  void LoadSkin();
  // Buttons made in this order (the order they lie above each other), each at its
  // place, named by its word, kept in its member of m_buttons.
  struct ButtonEntry {
    ImageButton* MainButtons::*member;
    MainPlace place;
    const char* name;
  };
  void AddButtons(std::initializer_list<ButtonEntry> buttons);
  // A control of the window's own at place, named name.
  void Keep(MainPlace place, QWidget* widget, const char* name);
  QFont PixelFont(int pixels, bool bold = false) const;
  // The mode button's text font: its own size, or smaller until the text fits width.
  void FitModeButtonFont(QWidget* button, int width) const;
  static constexpr int kModeFontPixels = 14, kSmallestModeFontPixels = 9;
  static constexpr int kModeTextMargin = 4;  // left and right of a mode button's text

  QWidget& m_window;
  QString m_skinFolder;
  MainButtons m_buttons{};
  std::array<QWidget*, kMainPlaceCount> m_byPlace{};  // every control and place by its place
  std::array<ViewMode, kMainPlaceCount> m_shownIn{};  // for the panels and the grid
  QComboBox* m_audioSelector = nullptr;
  QSlider* m_volume = nullptr;  // percent
  QSizeGrip* m_sizeGrip = nullptr;
  QGroupBox* m_fileGroup = nullptr;
  ReportList* m_fileList = nullptr;
  CPlayProcCtrl* m_progress = nullptr;
};
