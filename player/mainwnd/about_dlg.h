#pragma once

// The About box: the product's name, a line on what it does and its copyright.

#include <QDialog>

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

 private:
  void InitTexts();
};
