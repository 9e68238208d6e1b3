/*
 * Switches sound between engine channels so that what sounds follows what was chosen. Both numbers
 * count as the sound list does, 0 for none and n for window n, hence the - 1 for each grid lookup.
 */
#include "mainwnd/sound_choice.h"

#include <QComboBox>

#include "lumo/lumo_decode.h"
#include "mainwnd/port_table.h"

SoundChoice::SoundChoice(CLumo_Decode& engine, CPanel& grid, QComboBox& selector)
    : m_engine(engine), m_grid(grid), m_selector(selector) {}

void SoundChoice::SoundFrom(int window) {
  m_window = m_request = window + 1;
  if (window + 1 < m_selector.count()) m_selector.setCurrentIndex(window + 1);
}

void SoundChoice::ShowChoice() {
  if (m_request >= 0 && m_request < m_selector.count()) m_selector.setCurrentIndex(m_request);
}

void SoundChoice::Apply() {
  if (m_window == m_request) {
    // The sounding window lost its channel: forgetting it makes the two numbers differ, so a later
    // call switches the sound on again once the window has one.
    if (m_window > 0 && ChannelOfWindow(m_grid, m_window - 1) < 0) m_window = -1;
    return;
  }
  if (m_window > 0) {
    if (const int port = ChannelOfWindow(m_grid, m_window - 1); port >= 0) {
      m_engine.Control(port, CONTROL_SOUND, 0);
      m_window = -1;
    }
  }
  if (m_request > 0) {
    if (const int port = ChannelOfWindow(m_grid, m_request - 1); port >= 0) {
      m_engine.Control(port, CONTROL_SOUND, 1);
      m_window = m_request;
    }
  }
}
