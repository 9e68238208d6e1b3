#include "widgets/report_header.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace {

constexpr int kTitleHeight = 12;
constexpr int kTitleCharWidth = 6;

// A face 12 pixels high whose average character is 6 pixels wide, as far as the
// installed font can be stretched.
QFont TitleFont() {
  QFont font(QString::fromUtf8("宋体"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(kTitleHeight);
  const int natural = QFontMetrics(font).averageCharWidth();
  if (natural > 0) font.setStretch(std::clamp(kTitleCharWidth * 100 / natural, 1, 4000));
  return font;
}

}  // namespace

ReportHeader::ReportHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent), m_titleFont(TitleFont()) {
  setSectionsClickable(false);
  setMinimumSectionSize(0);  // the list's columns of width 0 stay in place, unseen
  setDefaultAlignment(Qt::AlignCenter);
}

void ReportHeader::SetTitles(std::vector<QString> titles) {
  m_titles = std::move(titles);
  viewport()->update();
}

void ReportHeader::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QColor fill = ToQColor(kFillColor);
  painter.setFont(m_titleFont);
  painter.setPen(Qt::black);
  const int textHeight = QFontMetrics(m_titleFont).height();
  const int strip = viewport()->height();
  int restLeft = 0;  // where the strip right of the last column begins
  for (int visual = 0; visual < count(); ++visual) {
    const int column = logicalIndex(visual);
    if (isSectionHidden(column)) continue;
    const int left = sectionViewportPosition(column);
    const int width = sectionSize(column);
    restLeft = left + width + 1;
    // From one pixel right of the column's left edge to its right edge.
    const QRect cell(left + 1, 0, std::max(width - 1, 0), strip);
    painter.fillRect(cell, fill);
    const size_t index = static_cast<size_t>(column);
    if (index >= m_titles.size() || m_titles[index].isEmpty() || width <= 0) continue;
    const QRect text(cell.left(), (strip - textHeight) / 2, cell.width(), textHeight);
    painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, m_titles[index]);
  }
  if (restLeft < viewport()->width()) painter.fillRect(QRect(restLeft, 0, viewport()->width() - restLeft, strip), fill);
}
