#pragma once

// The column header of CListCtrlEx in the program's own colours: every column cell
// and the rest of the strip filled with one blue, the owner's titles centred in
// black. GUI thread.

#include <QHeaderView>
#include <QString>
#include <vector>

#include "widgets/colors.h"

class CHeaderCtrlEx : public QHeaderView {
  Q_OBJECT

 public:
  static constexpr COLORREF kFillColor = RGB(100, 100, 250);

  explicit CHeaderCtrlEx(QWidget* parent = nullptr);

  // One title per column, in column order. The header paints these, not the
  // columns' own texts; a column without a title paints its cell empty.
  std::vector<QString> titles;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont m_titleFont;  // 12 pixels high, 6 wide
};
