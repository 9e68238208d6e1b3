#pragma once

// SoundFeed: a channel's sound player and what its worker feeds it. Sound frames go to
// the player only while it is open; in paced play each goes its lead ahead of its time.
// Any thread: the sound player locks itself.

#include <cstdint>

#include "audio/audio_play.h"

class SoundFeed {
 public:
  void Open() { m_player.Open(); }
  void Close() { m_player.Close(); }
  bool IsOpen() const { return m_player.IsOpen(); }
  // A jump: what was decoded ahead belongs to the old place.
  void Restart() { m_player.Restart(); }
  // Silenced at every speed but normal, while paused and in single steps.
  void Silence(bool on) { m_player.silenced = on ? 1 : 0; }
  // A sound frame to the player, when it is open.
  void Play(const void* data, int length) {
    if (m_player.IsOpen()) m_player.InputAudio(data, length);
  }
  // The player's lead (CAudioPlay::kLeadMs) while it is open, in microseconds; else 0.
  uint64_t LeadUs() const { return m_player.IsOpen() ? CAudioPlay::kLeadMs * 1000ull : 0; }

 private:
  CAudioPlay m_player;
};
