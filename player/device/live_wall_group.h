#pragma once

// The "Walls" group of the live view panel: the walls kept by name in the settings
// file (live_walls.h) in a list, with Save (asks for a name) and Delete. Choosing a
// wall in the list, or saving one, is handed to the panel through the signals, which
// knows what the grid shows. GUI thread.

#include <QGroupBox>
#include <string>

#include "device/live_walls.h"

class QComboBox;
class QPushButton;

class LiveWallGroup : public QGroupBox {
  Q_OBJECT

 public:
  LiveWallGroup(const std::string& settingsFile, QWidget* parent);

  // The title and the buttons' texts in the program's language, and the stored walls.
  void ShowTexts();
  // Keeps wall under its name as the one in use; false (said in a message) when it
  // could not be written.
  bool Keep(const LiveWall& wall);
  // The stored wall of that name, made the one in use; false when there is none.
  bool Take(const std::string& name, LiveWall& wall);
  // The wall in use at the last close, selected in the list; false when there is none.
  bool TakeLast(LiveWall& wall);

  QComboBox* List() const { return m_list; }

 signals:
  // Save: the name the user gave.
  void saveAsked(const std::string& name);
  // A wall chosen in the list.
  void chosen(const std::string& name);

 private:
  void Fill();

  WallStore m_walls;
  QComboBox* m_list = nullptr;
  QPushButton* m_save = nullptr;
  QPushButton* m_delete = nullptr;
};
