#include "mainwnd/about_dlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "app/services/app_texts.h"
#include "app/services/resource_paths.h"

namespace {

QLabel* TextLine(QDialog* dialog, const char* name) {
  auto* label = new QLabel(dialog);
  label->setObjectName(name);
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
  m_name = TextLine(this, "name");
  m_purpose = TextLine(this, "purpose");
  m_copyright = TextLine(this, "copyright");
  int line = 0;
  for (QLabel* text : {m_name, m_purpose, m_copyright}) {
    text->setMinimumWidth(290);
    page->addWidget(text, line++, 1);
  }
  m_ok = new QPushButton(this);
  m_ok->setObjectName("ok");
  m_ok->setDefault(true);
  page->addWidget(m_ok, 3, 1, Qt::AlignRight);
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  InitTexts();
}

void CAboutDlg::InitTexts() {
  setWindowTitle(AppText(Text::MainTitle));
  m_name->setText(AppText(Text::AboutName));
  m_purpose->setText(AppText(Text::AboutPurpose));
  m_copyright->setText(AppText(Text::AboutCopyright));
  m_ok->setText(AppText(Text::Ok));
}
