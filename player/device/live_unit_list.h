#pragma once

// The live view panel's list of units: a row per channel of every unit taken, in the
// order taken ("CH01" ...), which can be dragged onto a grid window or double-clicked
// into a free one. A unit taken for the first time is asked for its channel names on a
// thread of its own; the names go to the owner on the GUI thread.
//
// Threads: GUI thread, but the name readers, one per unit asked, each of which only
// hands its answer to the GUI thread; the destructor joins them.

#include <QString>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "widgets/report_list.h"

// A unit the panel took: its ID, address, web address and channel count (0 or less:
// not known, shown as 4).
struct TakenUnit {
  QString id, address, url;
  int channels = 0;
};

class LiveUnitList : public ReportList {
  Q_OBJECT

 public:
  // namesRead: a unit's channel names, called on the GUI thread while the list lives.
  using NamesRead = std::function<void(const std::string& unitId, std::vector<std::string> names)>;

  LiveUnitList(NamesRead namesRead, QWidget* parent);
  ~LiveUnitList() override;

  // Adds the unit (its channel names asked for) or, when its ID is known, updates it.
  void Remember(const TakenUnit& unit);
  // The unit of a row, and in channel the row's channel; null when the row holds none.
  const TakenUnit* UnitOfRow(int row, int* channel = nullptr) const;

 private:
  void Fill();
  void ReadNamesOf(const TakenUnit& unit);

  NamesRead m_namesRead;
  std::vector<TakenUnit> m_units;          // in the order taken
  std::vector<std::thread> m_nameReaders;  // each asks one unit for its channel names
};

// "CH01" for channel 0.
QString LiveChannelName(int channel);
