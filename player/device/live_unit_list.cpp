/*
 * Keeps the taken units in m_units and shows them as rows, each carrying one integer that leads
 * back to its unit and channel. Remember stores a unit, starts a reader thread when the ID is new,
 * and has Fill rebuild the rows; UnitOfRow undoes the encoding. The integers rest on positions in
 * m_units, so a known unit is replaced in place and none is moved or removed.
 */
#include "device/live_unit_list.h"

#include <QApplication>
#include <QPointer>
#include <algorithm>

#include "device/live_channels.h"
#include "device/unit_channel_names.h"

namespace {

// Item data of a row: the unit's place in the list of units taken, times 8, plus the
// channel.
constexpr int kRowChannels = kLiveChannels;

}  // namespace

QString LiveChannelName(int channel) { return QString("CH%1").arg(channel + 1, 2, 10, QChar('0')); }

LiveUnitList::LiveUnitList(NamesRead namesRead, QWidget* parent)
    : ReportList("unitList", parent), m_namesRead(std::move(namesRead)) {
  setColumnCount(2);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setMinimumHeight(80);
  Header()->setStretchLastSection(true);
  Header()->resizeSection(0, 110);
}

LiveUnitList::~LiveUnitList() {
  for (std::thread& reader : m_nameReaders) reader.join();
}

void LiveUnitList::Remember(const TakenUnit& unit) {
  auto known =
      std::find_if(m_units.begin(), m_units.end(), [&](const TakenUnit& taken) { return taken.id == unit.id; });
  if (known == m_units.end()) {
    m_units.push_back(unit);
    ReadNamesOf(unit);
  } else {
    *known = unit;
  }
  Fill();
}

// With 8 channels to a unit, data 19 is unit 2, channel 3. The pointer leads into m_units and
// holds only until the next Remember, which may move the vector's storage.
const TakenUnit* LiveUnitList::UnitOfRow(int row, int* channel) const {
  const int data = ItemData(row);
  const size_t unit = static_cast<size_t>(data / kRowChannels);
  if (data < 0 || unit >= m_units.size()) return nullptr;
  if (channel) *channel = data % kRowChannels;
  return &m_units[unit];
}

void LiveUnitList::ReadNamesOf(const TakenUnit& unit) {
  // The unit's answer comes on a thread of its own and is handed to the GUI thread,
  // where the list may be gone by then.
  QPointer<LiveUnitList> list(this);
  m_nameReaders.emplace_back([list, id = unit.id.toStdString(), address = unit.address.toStdString()] {
    std::vector<std::string> names;
    if (!ReadChannelNames(address, names) || names.empty()) return;
    QMetaObject::invokeMethod(qApp, [list, id, names = std::move(names)]() mutable {
      if (list) list->m_namesRead(id, std::move(names));
    });
  });
}

void LiveUnitList::Fill() {
  // Deletes the old items, which belong to the tree; item pointers taken before are dead
  // afterwards.
  clear();
  for (size_t unit = 0; unit < m_units.size(); ++unit) {
    // A count above 8 falls back to 4 as well, which keeps the channel below kRowChannels;
    // otherwise a row's integer would run into the next unit's.
    const int count =
        m_units[unit].channels >= 1 && m_units[unit].channels <= kLiveChannels ? m_units[unit].channels : 4;
    for (int channel = 0; channel < count; ++channel) {
      auto* item = new QTreeWidgetItem(this, {m_units[unit].id, LiveChannelName(channel)});
      item->setData(0, Qt::UserRole, static_cast<int>(unit) * kRowChannels + channel);
      item->setToolTip(0, m_units[unit].id + "  " + m_units[unit].address);
    }
  }
}
