#pragma once

// The column header of ReportList in the program's own colours: every column cell
// and the rest of the strip filled with one blue, the owner's titles centred in
// black. GUI thread.

#include <QHeaderView>
#include <QString>
#include <vector>

#include "widgets/colors.h"

class ReportHeader : public QHeaderView {
  Q_OBJECT

 public:
  static constexpr COLORREF kFillColor = RGB(100, 100, 250);

  explicit ReportHeader(QWidget* parent = nullptr);

  // One title per column, in column order. The header paints these, not the
  // columns' own texts; a column without a title paints its cell empty.
  void SetTitles(std::vector<QString> titles);
  const std::vector<QString>& Titles() const { return m_titles; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<QString> m_titles;
  QFont m_titleFont;  // 12 pixels high, 6 wide
};
