#include "mainwnd/about_dlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "app/services/app_texts.h"
#include "app/services/resource_paths.h"

namespace {

QLabel* TextLine(QDialog* dialog, int id) {
  auto* label = new QLabel(dialog);
  label->setObjectName(QString::number(id));
  label->setWordWrap(true);
  return label;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  // On layouts: the dialog takes the size its texts need, in either language.
  auto* page = new QGridLayout(this);
  page->setSizeConstraint(QLayout::SetFixedSize);
  page->setHorizontalSpacing(16);
  auto* logo = new QLabel(this);
  logo->setFixedSize(48, 48);
  const QImage mark(QString::fromStdString(SkinFolder()) + "Logo.bmp");
  if (!mark.isNull()) logo->setPixmap(QPixmap::fromImage(mark.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  page->addWidget(logo, 0, 0, 3, 1, Qt::AlignTop);
  for (int line = 0; line < 3; ++line) {
    QLabel* text = TextLine(this, 1061 + line);
    text->setMinimumWidth(290);
    page->addWidget(text, line, 1);
  }
  auto* ok = new QPushButton(this);
  ok->setObjectName("1");  // IDOK
  ok->setDefault(true);
  page->addWidget(ok, 3, 1, Qt::AlignRight);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  InitTexts();
}

void CAboutDlg::InitTexts() {
  setWindowTitle(AppText(Text::MainTitle));
  findChild<QLabel*>("1061")->setText(AppText(Text::AboutName));
  findChild<QLabel*>("1062")->setText(AppText(Text::AboutPurpose));
  findChild<QLabel*>("1063")->setText(AppText(Text::AboutCopyright));
  findChild<QPushButton*>("1")->setText(AppText(Text::Ok));
}
