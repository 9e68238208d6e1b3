#pragma once

// The controls of the main window that local playback works with.

class CButtonST;
class CListCtrlEx;
class CPlayProcCtrl;
class QComboBox;

struct LocalPlaybackControls {
  CListCtrlEx* fileList;
  CPlayProcCtrl* progress;
  QComboBox* audioSelector;
  CButtonST* fastButton;
  CButtonST* slowButton;
  CButtonST* totalLabel;
  CButtonST* positionLabel;
  CButtonST* thumbLabel;
};
