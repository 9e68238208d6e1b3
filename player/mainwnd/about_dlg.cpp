/*
 * Lays out a small dialog of fixed size by hand, in two steps. The constructor creates the labels
 * and the button without text and gives them numeric object names, then InitTexts finds them by
 * those names and fills them in, so the names must agree in both places.
 */
#include "mainwnd/about_dlg.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "app/services/app_texts.h"
#include "app/services/resource_paths.h"

namespace {

QLabel* TextLine(QDialog* dialog, int id, const QRect& rect) {
  auto* label = new QLabel(dialog);
  label->setObjectName(QString::number(id));
  label->setGeometry(rect);
  label->setWordWrap(true);
  return label;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setFixedSize(380, 150);
  auto* logo = new QLabel(this);
  logo->setGeometry(16, 20, 48, 48);
  const QImage mark(QString::fromStdString(SkinFolder()) + "Logo.bmp");
  // When Logo.bmp cannot be loaded the image is null and the logo label simply stays empty.
  if (!mark.isNull()) logo->setPixmap(QPixmap::fromImage(mark.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  TextLine(this, 1061, QRect(80, 18, 290, 20));
  TextLine(this, 1062, QRect(80, 42, 290, 36));
  TextLine(this, 1063, QRect(80, 80, 290, 20));
  auto* ok = new QPushButton(this);
  ok->setObjectName("1");  // IDOK
  ok->setGeometry(290, 112, 75, 26);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // Comes last because findChild returns null for a widget that has not been created yet.
  InitTexts();
}

void CAboutDlg::InitTexts() {
  setWindowTitle(AppText(Text::MainTitle));
  findChild<QLabel*>("1061")->setText(AppText(Text::AboutName));
  findChild<QLabel*>("1062")->setText(AppText(Text::AboutPurpose));
  findChild<QLabel*>("1063")->setText(AppText(Text::AboutCopyright));
  findChild<QPushButton*>("1")->setText(AppText(Text::Ok));
}
