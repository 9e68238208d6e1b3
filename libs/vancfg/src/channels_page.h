#pragma once

// The channels page: per channel its name, resolution, frame rate, bit rate and
// whether it records. It lays out the channel count it is given until the unit's
// answer says how many channels the unit has. GUI thread.

#include <array>

#include "config_page.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;

class CChannelsPage : public CConfigPage {
  Q_OBJECT

 public:
  static constexpr int kMaxChannels = 8;

  CChannelsPage(const PageContext& context, QWidget* parent);
  // Rows 1..count shown (clamped to 1..8), until the unit's answers say otherwise.
  void SetChannelCount(int count);
  // The unit's own channel count (1..8): the rows shown, and the most a reading shows.
  void SetUnitChannels(int count);
  int ChannelCount() const { return m_count; }

 protected:
  bool Fill(const std::vector<ConfigElement>& elements) override;
  bool Collect(std::vector<ConfigElement>& elements, QString& problem) override;

 private:
  struct Row {
    QLabel* number;
    QLineEdit* name;
    QComboBox* resolution;  // item data: QSize
    QLineEdit* fps;
    QLineEdit* bitRate;
    QCheckBox* record;
    // Left to right, as the grid shows them.
    std::array<QWidget*, 6> Cells() const;
  };
  void SelectResolution(Row& row, int width, int height);

  Row m_rows[kMaxChannels] = {};
  int m_count = 0;                 // rows shown, and sent by Apply
  int m_unitChannels = kMaxChannels;  // what the unit said it has
};
