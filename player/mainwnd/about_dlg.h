#pragma once

// The About box: the product's name, a line on what it does and its copyright.

#include <QDialog>

class QLabel;
class QPushButton;

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

 private:
  void InitTexts();

  QLabel* m_name = nullptr;
  QLabel* m_purpose = nullptr;
  QLabel* m_copyright = nullptr;
  QPushButton* m_ok = nullptr;
};
