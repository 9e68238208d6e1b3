#include "device/unit_login_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/services/app_texts.h"
#include "app/services/message_box.h"
#include "app/services/unit_logins.h"

namespace {

constexpr int kMaxLoginText = 63;  // what a unit's LOGIN carries

}  // namespace

UnitLoginDialog::UnitLoginDialog(CSettings& settings, const QString& unit, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_unit(unit) {
  setWindowTitle(AppText(Text::UnitLoginTitle));
  const CUnitLogins logins(settings);
  const std::string id = unit.toStdString();
  const CUnitLogins::Place place = logins.Where(id);
  // The unit's name as plain text: it comes from the unit.
  auto* about = new QLabel(AppText(Text::UnitLoginAbout).arg(unit), this);
  about->setTextFormat(Qt::PlainText);
  about->setWordWrap(true);
  m_user = new QLineEdit(this);
  m_user->setObjectName("unitLoginUser");
  m_user->setMaxLength(kMaxLoginText);
  m_password = new QLineEdit(this);
  m_password->setObjectName("unitLoginPassword");
  m_password->setMaxLength(kMaxLoginText);
  m_password->setEchoMode(QLineEdit::Password);
  if (place != CUnitLogins::Place::None) {
    const LiveLogin own = logins.Get(id);
    m_user->setText(QString::fromStdString(own.user));
    m_password->setText(QString::fromStdString(own.password));
  }
  auto* kept = new QLabel(AppText(place == CUnitLogins::Place::Keyring ? Text::UnitLoginInKeyring
                                                                       : Text::UnitLoginInFile),
                          this);
  kept->setObjectName("unitLoginPlace");
  kept->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(AppText(Text::Ok), QDialogButtonBox::AcceptRole)->setObjectName("ok");
  buttons->addButton(AppText(Text::Cancel), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (Save()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* fields = new QFormLayout;
  fields->addRow(AppText(Text::UnitLoginUser), m_user);
  fields->addRow(AppText(Text::UnitLoginPassword), m_password);
  auto* page = new QVBoxLayout(this);
  page->addWidget(about);
  page->addLayout(fields);
  page->addWidget(kept);
  page->addWidget(buttons);
}

QPushButton* UnitLoginDialog::MakeButton(QWidget* parent, CSettings& settings, std::function<QString()> unit) {
  auto* button = new QPushButton(AppText(Text::UnitLoginButton), parent);
  button->setObjectName("unitLogin");
  button->setAutoDefault(false);
  button->setEnabled(false);
  QObject::connect(button, &QPushButton::clicked, parent, [parent, &settings, unit = std::move(unit)] {
    const QString chosen = unit();
    if (chosen.isEmpty()) return;
    UnitLoginDialog dialog(settings, chosen, parent);
    dialog.exec();
  });
  return button;
}

bool UnitLoginDialog::Save() {
  CUnitLogins logins(m_settings);
  const LiveLogin login{m_user->text().toStdString(), m_password->text().toStdString()};
  if (logins.Set(m_unit.toStdString(), login)) return true;
  ShowAppMessage(AppText(Text::UnitLoginNotKept).arg(QString::fromStdString(logins.Error())), MB_ICONHAND);
  return false;
}
