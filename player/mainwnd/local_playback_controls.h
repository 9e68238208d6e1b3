#pragma once

// The controls of the main window that local playback works with.

class ImageButton;
class ReportList;
class CPlayProcCtrl;
class QComboBox;

struct LocalPlaybackControls {
  ReportList* fileList;
  CPlayProcCtrl* progress;
  QComboBox* audioSelector;
  ImageButton* fastButton;
  ImageButton* slowButton;
  ImageButton* totalLabel;
  ImageButton* positionLabel;
  ImageButton* thumbLabel;
};
