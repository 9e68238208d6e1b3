/*
 * Lays out a grid with one row for each channel and moves the settings between its fields and
 * Channel elements. The constructor makes kMaxChannels rows at once; a change of the count only
 * shows or hides them. Fill writes elements into the rows and sets how many are shown, and Collect
 * checks the shown rows and turns them back into elements. Both work on m_rows and m_count, with
 * m_unitChannels as the limit on what Fill shows.
 */
#include "channels_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSize>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The picture sizes recorders offer; a size the unit reports beside these is added.
const struct {
  int width, height;
  const char* name;
} kResolutions[] = {
    {176, 144, "QCIF"}, {320, 240, "QVGA"}, {352, 288, "CIF"},   {640, 480, "VGA"},
    {704, 576, "D1"},   {720, 576, "D1"},   {1280, 720, "720p"}, {1920, 1080, "1080p"},
};

// A null name, which SelectResolution passes for a size outside the table, leaves the numbers
// alone, without brackets.
QString ResolutionText(int width, int height, const char* name) {
  const QString size = QString("%1×%2").arg(width).arg(height);
  return name ? QString("%1 (%2)").arg(size, name) : size;
}

}  // namespace

// The order must match columns[] in the constructor, since a cell's index here is its grid column.
std::array<QWidget*, 6> CChannelsPage::Row::Cells() const { return {number, name, resolution, fps, bitRate, record}; }

CChannelsPage::CChannelsPage(const PageContext& context, QWidget* parent)
    : CConfigPage(VANCFG_PAGE_CHANNELS, "Channels", context, parent) {
  auto* grid = new QGridLayout;
  const PageText columns[] = {PageText::ChannelColumn, PageText::NameColumn,    PageText::ResolutionColumn,
                              PageText::FpsColumn,     PageText::BitRateColumn, PageText::RecordColumn};
  for (int column = 0; column < 6; ++column) grid->addWidget(new QLabel(Text(columns[column]), this), 0, column);
  for (int i = 0; i < kMaxChannels; ++i) {
    const QString no = QString::number(i + 1);
    Row& row = m_rows[i];
    row.number = new QLabel(no, this);
    row.name = new QLineEdit(this);
    row.name->setObjectName("name" + no);
    row.resolution = new QComboBox(this);
    row.resolution->setObjectName("resolution" + no);
    // The size goes along as the item's data. SelectResolution and Collect work with that and not
    // with the shown text, so the two entries named D1 stay distinct.
    for (const auto& size : kResolutions)
      row.resolution->addItem(ResolutionText(size.width, size.height, size.name), QSize(size.width, size.height));
    row.fps = new QLineEdit(this);
    row.fps->setObjectName("fps" + no);
    row.bitRate = new QLineEdit(this);
    row.bitRate->setObjectName("bitrate" + no);
    row.record = new QCheckBox(this);
    row.record->setObjectName("record" + no);
    const auto cells = row.Cells();
    // Grid row 0 holds the headings, so the cells start one row lower.
    for (int column = 0; column < 6; ++column) grid->addWidget(cells[column], i + 1, column);
  }
  grid->setColumnStretch(1, 2);
  grid->setColumnStretch(2, 2);
  FieldsLayout()->addLayout(grid);
  SetChannelCount(kMaxChannels);
}

void CChannelsPage::SetChannelCount(int count) {
  m_count = std::clamp(count, 1, kMaxChannels);
  for (int i = 0; i < kMaxChannels; ++i) {
    const bool shown = i < m_count;
    for (QWidget* cell : m_rows[i].Cells()) cell->setVisible(shown);
  }
}

void CChannelsPage::SetUnitChannels(int count) {
  // Kept apart from m_count, which Fill may set lower; this limit then still holds for the next
  // Fill.
  m_unitChannels = std::clamp(count, 1, kMaxChannels);
  SetChannelCount(m_unitChannels);
}

void CChannelsPage::SelectResolution(Row& row, int width, int height) {
  const int found = row.resolution->findData(QSize(width, height));
  if (found >= 0) {
    row.resolution->setCurrentIndex(found);
    return;
  }
  // The new item stays in this row's list, so the same size is found there the next time.
  row.resolution->addItem(ResolutionText(width, height, nullptr), QSize(width, height));
  row.resolution->setCurrentIndex(row.resolution->count() - 1);
}

bool CChannelsPage::Fill(const std::vector<ConfigElement>& elements) {
  int count = 0;
  for (const ConfigElement& element : elements) {
    bool ok = false;
    const int no = element.attributes.value("No").toInt(&ok);
    // A missing or non-numeric No leaves ok false. The range test protects the m_rows index; rows
    // filled before a refused element keep their new values.
    if (element.tag != "Channel" || !ok || no < 1 || no > kMaxChannels) return false;
    Row& row = m_rows[no - 1];
    const auto& values = element.attributes;
    row.name->setText(values.value("Name"));
    SelectResolution(row, values.value("Width").toInt(), values.value("Height").toInt());
    row.fps->setText(values.value("Fps"));
    row.bitRate->setText(values.value("BitRate"));
    row.record->setChecked(values.value("Record") == "1");
    // The highest number counts, not how many elements came: channels 1 and 3 alone give 3.
    count = std::max(count, no);
  }
  if (count == 0) return false;
  // Rows above the limit have been filled but stay hidden, and Collect leaves them out.
  SetChannelCount(std::min(count, m_unitChannels));
  return true;
}

bool CChannelsPage::Collect(std::vector<ConfigElement>& elements, QString& problem) {
  for (int i = 0; i < m_count; ++i) {
    Row& row = m_rows[i];
    const QString no = QString::number(i + 1);
    const QSize size = row.resolution->currentData().toSize();
    ConfigElement element{"Channel",
                          {{"No", no},
                           {"Name", row.name->text()},
                           {"Width", QString::number(size.width())},
                           {"Height", QString::number(size.height())},
                           {"Fps", row.fps->text().trimmed()},
                           {"BitRate", row.bitRate->text().trimmed()},
                           {"Record", row.record->isChecked() ? "1" : "0"}}};
    // Width and Height both point to the resolution box, since one choice there gives both values.
    const struct {
      const char* name;
      PageText label;
      QWidget* field;
    } checked[] = {{"Name", PageText::NameColumn, row.name},
                   {"Width", PageText::ResolutionColumn, row.resolution},
                   {"Height", PageText::ResolutionColumn, row.resolution},
                   {"Fps", PageText::FpsColumn, row.fps},
                   {"BitRate", PageText::BitRateColumn, row.bitRate}};
    for (const auto& field : checked) {
      const QString label = Text(PageText::ChannelField).arg(Text(field.label), no);
      // An empty answer lets the value through. The first problem ends the run, and elements then
      // already holds the rows before this one.
      problem = Check("Channel", field.name, element.attributes.value(field.name), label, field.field);
      if (!problem.isEmpty()) return false;
    }
    // Moved only after the checks, which still read element.attributes.
    elements.push_back(std::move(element));
  }
  return true;
}
