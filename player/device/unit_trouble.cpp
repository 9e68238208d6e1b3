#include "device/unit_trouble.h"

#include <QMessageBox>
#include <QPushButton>

#include "app/services/app_texts.h"
#include "vanlink/vanlink.h"

namespace {

// A fingerprint in groups of eight digits, easier to compare by eye.
QString Grouped(const char* fingerprint) {
  const QString text = QString::fromLatin1(fingerprint);
  QStringList groups;
  for (qsizetype at = 0; at < text.size(); at += 8) groups.append(text.mid(at, 8));
  return groups.isEmpty() ? QStringLiteral("-") : groups.join(' ');
}

}  // namespace

QString UnitFailureText(int32_t code, const QString& unit) {
  switch (code) {
    case VANLINK_ERR_USER: return AppText(Text::UnitLoginRefused).arg(unit);
    case VANLINK_ERR_FULL: return AppText(Text::UnitNoFreeConnection).arg(unit);
    case VANLINK_ERR_KEY: {
      char pinned[VANLINK_FINGERPRINT_SIZE] = {}, presented[VANLINK_FINGERPRINT_SIZE] = {};
      VANLINK_GetUnitKey(unit.toUtf8().constData(), pinned, presented);
      return AppText(Text::UnitKeyChanged).arg(unit, Grouped(pinned), Grouped(presented));
    }
    default: return AppText(Text::UnitNoAnswer);
  }
}

bool ReportUnitFailure(int32_t code, const QString& unit, QWidget* parent) {
  if (code != VANLINK_ERR_KEY) {
    ShowAppMessage(UnitFailureText(code, unit), MB_ICONEXCLAMATION);
    return false;
  }
  QMessageBox box(QMessageBox::Warning, AppText(Text::MessageCaption), UnitFailureText(code, unit),
                  QMessageBox::Cancel, parent);
  box.setTextFormat(Qt::PlainText);  // the unit's name as it gave it
  QPushButton* accept = box.addButton(AppText(Text::AcceptUnitKey), QMessageBox::AcceptRole);
  QPushButton* forget = box.addButton(AppText(Text::ForgetUnit), QMessageBox::DestructiveRole);
  box.setDefaultButton(QMessageBox::Cancel);
  box.exec();
  const QByteArray name = unit.toUtf8();
  if (box.clickedButton() == accept) return VANLINK_AcceptUnitKey(name.constData()) == VANLINK_OK;
  if (box.clickedButton() == forget) return VANLINK_ForgetUnit(name.constData()) == VANLINK_OK;
  return false;
}
