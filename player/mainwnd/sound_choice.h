#pragma once

// Which grid window's sound local playback plays: the one the sound list names (the
// user's choice, kept from the last run), put through to the engine channel that
// window shows on each progress tick. With no choice made, the first window a file
// fills sounds. GUI thread.

class CLumo_Decode;
class CPanel;
class QComboBox;

class SoundChoice {
 public:
  SoundChoice(CLumo_Decode& engine, CPanel& grid, QComboBox& selector);

  // The window (1-based) whose sound is on, -1 none.
  int Window() const { return m_window; }
  // The one chosen in the sound list (0: none, n: window n), -1 no choice.
  int Request() const { return m_request; }
  // The user (or the last run) chose index of the sound list.
  void Choose(int index) { m_request = index; }
  // No window's sound is known to be on (the grid's layout changed, every channel closed).
  void Forget() { m_window = -1; }
  // Nothing sounds and nothing was chosen: the first window played is to sound.
  bool Open() const { return m_window == -1 && m_request < 0; }
  // The grid window (0-based) that sounds now, shown in the sound list.
  void SoundFrom(int window);
  // The sound list, made again, names the chosen window again.
  void ShowChoice();
  // The chosen window's channel sounds, the one before it no longer.
  void Apply();

 private:
  CLumo_Decode& m_engine;
  CPanel& m_grid;
  QComboBox& m_selector;
  int m_window = -1;
  int m_request = -1;
};
