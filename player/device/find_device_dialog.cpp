/*
 * Fills a list with units from two sources, the addresses kept in the settings and the reports of
 * the library's search, and copies the chosen row's fields into m_chosen. A report arrives in
 * OnDeviceFound on the library's thread, is queued to OnFound and ends in AppendRow; a unit added
 * by hand is also asked on a pool thread, and OnAsked writes the result into its row. The rows own
 * the records, so whatever is needed from one has to be read before StopAndClear deletes it.
 * m_searching tells OnFound whether a queued report still belongs to a running search.
 */
#include "device/find_device_dialog.h"

#include <arpa/inet.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTime>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>
#include <memory>

#include "app/services/app_texts.h"
#include "app/services/jt_terminals.h"
#include "device/unit_addresses.h"
#include "device/unit_login_dialog.h"
#include "device/unit_query.h"
#include "device/unit_trouble.h"

namespace {

// The header labels and the widths array in the constructor have to keep this many entries, in the
// same order as the column numbers below.
constexpr int kListColumns = 6;
constexpr int kKeyColumn = 4;
constexpr int kStateColumn = 5;            // of a unit added by hand: whether it answered
constexpr qsizetype kShownKeyDigits = 16;  // the whole fingerprint in the tooltip

// A row of the list, owning the dialog's copy of its unit's record.
class DeviceRow : public QTreeWidgetItem {
 public:
  // The record is copied in, so the row does not depend on the caller's record. byHand is fixed
  // for the row's life and decides whether OnAsked may change it and RemoveByHand may delete it.
  DeviceRow(const DeviceInfoRecord& unit, bool addedByHand) : record(unit), byHand(addedByHand) {}
  DeviceInfoRecord record;  // a unit added by hand learns its ID and channels from its answer
  const bool byHand;
};

// A record's text field, read only within its width.
QString FieldText(const char* field, size_t width) {
  // strnlen stops at the field's width, so a field filled to its last byte without a terminator
  // still gives exactly width bytes and nothing of the field after it.
  return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, width)));
}

// Clears the whole field first, so the rest of it is zero and the last byte stays a terminator.
// Longer text is cut by bytes: a field of 8 keeps the first 7 bytes of a text of 10.
template <size_t N>
void CopyField(char (&field)[N], const QByteArray& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.constData(), std::min(static_cast<size_t>(text.size()), N - 1));
}

}  // namespace

// Empty text fails both tests, since the pattern wants at least one character. The pattern is
// built at the first call that gets past the IPv4 test, then reused.
bool IsUnitAddress(const QString& text) {
  in_addr address{};
  if (inet_pton(AF_INET, text.toLatin1().constData(), &address) == 1) return true;
  static const QRegularExpression deviceId("^[A-Za-z0-9._-]{1,36}$");
  return deviceId.match(text).hasMatch();
}

// Builds and connects the widgets only. The translated texts, the rows and the search come from
// OnInitDialog, which can therefore run again on the same widgets.
FindDeviceDialog::FindDeviceDialog(CSettings& settings, QWidget* parent) : QDialog(parent), m_settings(settings) {
  setObjectName("findDeviceDialog");
  m_list = new QTreeWidget(this);
  m_list->setObjectName("deviceList");
  m_list->setRootIsDecorated(false);
  m_list->setAllColumnsShowFocus(true);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setColumnCount(kListColumns);
  m_list->setHeaderLabels({"No", "Device ID", "IP", "WebUrl", "Key", "State"});
  // The widths add up to 560, within the 620 the dialog opens with.
  const int widths[kListColumns] = {40, 80, 100, 80, 100, 160};
  for (int column = 0; column < kListColumns; ++column) m_list->setColumnWidth(column, widths[column]);
  // Grid lines between the cells, as the list of found units always had.
  m_list->setStyleSheet("QTreeView::item { border-right: 1px solid #c0c0c0; border-bottom: 1px solid #c0c0c0; }");
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnOK(); });

  m_address = new QLineEdit(this);
  m_address->setObjectName("unitAddress");
  m_address->setMaxLength(63);
  m_add = new QPushButton(this);
  m_add->setObjectName("addUnit");
  // Return in the address field also reaches the dialog, which would click an auto-default button.
  // With this off for the dialog's own buttons, Return adds the unit and does not end the dialog
  // as well.
  m_add->setAutoDefault(false);
  connect(m_add, &QPushButton::clicked, this, [this] { AddByHand(); });
  m_remove = new QPushButton(this);
  m_remove->setObjectName("removeUnit");
  m_remove->setAutoDefault(false);
  // Stays disabled until UpdateJtButtons sees a selected row that was added by hand.
  m_remove->setEnabled(false);
  connect(m_remove, &QPushButton::clicked, this, &FindDeviceDialog::RemoveByHand);
  connect(m_address, &QLineEdit::returnPressed, this, [this] { AddByHand(); });

  m_jtAccept = new QPushButton(this);
  m_jtAccept->setObjectName("jtAccept");
  m_jtRefuse = new QPushButton(this);
  m_jtRefuse->setObjectName("jtRefuse");
  for (QPushButton* button : {m_jtAccept, m_jtRefuse}) {
    button->setAutoDefault(false);
    button->setEnabled(false);
  }
  connect(m_jtAccept, &QPushButton::clicked, this, [this] { OnJtDecision(true); });
  connect(m_jtRefuse, &QPushButton::clicked, this, [this] { OnJtDecision(false); });
  connect(m_list, &QTreeWidget::itemSelectionChanged, this, &FindDeviceDialog::UpdateJtButtons);
  // The selection is read when the function is called, not now, so the address follows the
  // selected row; empty text means that no row is selected.
  m_login = UnitLoginDialog::MakeButton(this, m_settings, [this] {
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty()) return QString();
    const DeviceInfoRecord& record = static_cast<DeviceRow*>(selected.first())->record;
    return FieldText(record.deviceAddress, sizeof record.deviceAddress);
  });

  m_ok = new QPushButton(this);
  m_ok->setObjectName("ok");
  m_ok->setAutoDefault(false);
  m_cancel = new QPushButton(this);
  m_cancel->setObjectName("cancel");
  m_cancel->setAutoDefault(false);
  connect(m_ok, &QPushButton::clicked, this, &FindDeviceDialog::OnOK);
  connect(m_cancel, &QPushButton::clicked, this, &FindDeviceDialog::OnCancel);

  // On layouts: the list grows with the dialog, the texts of either language fit.
  auto* page = new QVBoxLayout(this);
  page->addWidget(m_list, 1);
  auto* byHand = new QHBoxLayout;
  byHand->addWidget(m_address, 1);
  byHand->addWidget(m_add);
  byHand->addWidget(m_remove);
  byHand->addWidget(m_login);
  page->addLayout(byHand);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_jtAccept);
  buttons->addWidget(m_jtRefuse);
  buttons->addStretch();
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  page->addLayout(buttons);
  resize(620, 320);
}

// Covers a dialog destroyed without OK or Cancel: the library holds a bare pointer to it. The list
// is a child widget and still exists here, as children are deleted later, by the base class.
FindDeviceDialog::~FindDeviceDialog() { StopAndClear(); }

// Runs again after a decision on a terminal. It appends to the list without clearing it, so the
// list must be empty, as StopAndClear leaves it, or the remembered units would appear twice.
void FindDeviceDialog::OnInitDialog() {
  setWindowTitle(AppText(Text::FindDevice));
  m_ok->setText(AppText(Text::Ok));
  m_cancel->setText(AppText(Text::Cancel));
  m_add->setText(AppText(Text::AddUnit));
  m_address->setPlaceholderText(AppText(Text::UnitAddressHint));
  m_jtAccept->setText(AppText(Text::JtAccept));
  m_jtRefuse->setText(AppText(Text::JtRefuse));
  m_list->headerItem()->setText(kKeyColumn, AppText(Text::ColumnKey));
  m_list->headerItem()->setText(kStateColumn, AppText(Text::ColumnState));
  m_remove->setText(AppText(Text::Remove));
  for (const QString& address : RememberedUnits(m_settings)) {
    DeviceInfoRecord record{};
    // Only the address is known yet, so it stands in for the ID until OnAsked puts the unit's own
    // ID there.
    CopyField(record.deviceId, address.toUtf8());
    CopyField(record.deviceAddress, address.toUtf8());
    record.channelCount = -1;  // not known until the unit is asked
    AppendRow(record, true);
  }
  // Raised before the search starts, because OnFound drops every report while it is false. The
  // addresses and the callback are likewise set before the start.
  m_searching = true;
  VANLINK_SetSearchAddresses(m_settings.Text(kSearchAddressesKey).c_str());
  VANLINK_SetSearchCallBack(&FindDeviceDialog::OnDeviceFound, this);
  VANLINK_StartSearchDevice(VANLINK_DEVICE_PORT);
}

// exec runs its own event loop, and that loop delivers the queued OnFound and OnAsked calls while
// the dialog is open.
int FindDeviceDialog::DoModal() {
  OnInitDialog();
  return exec();
}

void FindDeviceDialog::OnDeviceFound(const DeviceInfoRecord* record, int32_t status, void* user) {
  auto* dialog = static_cast<FindDeviceDialog*>(user);
  std::shared_ptr<DeviceInfoRecord> copy;
  // The lambda runs after this call has returned, so it carries its own copy of the record. A
  // negative status leaves the copy null, which OnFound takes as the end of the search.
  if (status >= 0 && record) copy = std::make_shared<DeviceInfoRecord>(*record);
  // Queued to the dialog: dropped if the dialog is gone first. The search is stopped
  // (which waits for this call) before the dialog goes.
  QMetaObject::invokeMethod(
      dialog, [dialog, copy, status] { dialog->OnFound(copy.get(), status); }, Qt::QueuedConnection);
}

void FindDeviceDialog::OnFound(const DeviceInfoRecord* record, int32_t status) {
  // A report queued before StopAndClear can still arrive after it; without this test it would put
  // a row back into the cleared list.
  if (!m_searching) return;
  if (status < 0 || !record) {
    // Called here on the GUI thread and not in the callback: stopping waits for a running
    // callback, which would then wait for itself.
    VANLINK_StopSearchDevice();
    m_searching = false;
    return;
  }
  AppendRow(*record);
}

// Adds the row at the end, where AddByHand expects it. Its number is the count before the
// insertion plus one, so after three rows it shows 4.
void FindDeviceDialog::AppendRow(const DeviceInfoRecord& record, bool byHand) {
  auto* row = new DeviceRow(record, byHand);
  row->setText(0, QString::asprintf("%d", m_list->topLevelItemCount() + 1));
  row->setText(1, FieldText(record.deviceId, sizeof record.deviceId));
  row->setText(2, FieldText(record.deviceAddress, sizeof record.deviceAddress));
  // A terminal has no web address: what it registered with, as plain text.
  row->setText(3, IsJtTerminal(record) ? JtDescription(record) : FieldText(record.webUrl, sizeof record.webUrl));
  // The key the library pinned for the unit, else the one it says it holds; a claimant
  // refused for another key is shown as such.
  char pinned[VANLINK_FINGERPRINT_SIZE] = {}, presented[VANLINK_FINGERPRINT_SIZE] = {};
  VANLINK_GetUnitKey(record.deviceAddress, pinned, presented);
  const QString key =
      *pinned ? QString::fromLatin1(pinned) : FieldText(record.keyFingerprint, sizeof record.keyFingerprint);
  if (*presented) {
    row->setText(kKeyColumn, AppText(Text::KeyRefused).arg(QString::fromLatin1(presented).left(kShownKeyDigits)));
    row->setToolTip(kKeyColumn, key + "\n" + AppText(Text::KeyRefused).arg(QString::fromLatin1(presented)));
  } else {
    row->setText(kKeyColumn, key.left(kShownKeyDigits));
    row->setToolTip(kKeyColumn, key);
  }
  // From here the list owns the row and deletes it in clear.
  m_list->addTopLevelItem(row);
  if (!byHand) return;
  row->setText(kStateColumn, AppText(Text::UnitAsking));
  AskUnit(FieldText(record.deviceAddress, sizeof record.deviceAddress));
}

// The query runs on a pool thread so that the GUI does not wait for the unit. The answer is posted
// to the application object, which outlives the dialog, and the QPointer is tested on the GUI
// thread, where the dialog is also destroyed, so it cannot vanish between test and call. The
// address is passed on instead of the row, which may have been deleted by then.
void FindDeviceDialog::AskUnit(const QString& address) {
  QPointer<FindDeviceDialog> dialog(this);
  QThreadPool::globalInstance()->start([dialog, address] {
    UnitAnswer answer;
    const int32_t result = QueryUnit(address.toStdString(), &answer);
    QMetaObject::invokeMethod(qApp, [dialog, address, result, answer] {
      if (dialog) dialog->OnAsked(address, result, answer.deviceId, answer.channels);
    });
  });
}

void FindDeviceDialog::OnAsked(const QString& address, int32_t result, const std::string& deviceId, int channels) {
  // The rows may have been made anew meanwhile: every row of that address takes it.
  for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
    auto* row = static_cast<DeviceRow*>(m_list->topLevelItem(i));
    // Rows from the search are passed over even at the same address; they keep the record the
    // search gave.
    if (!row->byHand || FieldText(row->record.deviceAddress, sizeof row->record.deviceAddress) != address) continue;
    // A failure changes only the state text and its tooltip. The record keeps what it had, so a
    // unit that has not answered yet stays at a channel count of -1.
    if (result != VANLINK_OK) {
      row->setText(kStateColumn,
                   AppText(result == VANLINK_ERR_CONNECT || result == VANLINK_ERR_DISCONNECTED ? Text::UnitNoAnswerAt
                                                                                               : Text::UnitRefusedAt)
                       .arg(QTime::currentTime().toString("HH:mm:ss")));
      row->setToolTip(kStateColumn, UnitFailureText(result, address));
      continue;
    }
    if (!deviceId.empty()) {
      CopyField(row->record.deviceId, QByteArray::fromStdString(deviceId));
      row->setText(1, QString::fromStdString(deviceId));
    }
    row->record.channelCount = static_cast<int8_t>(channels);
    // A count of 0 is shown as 4, while the record keeps the 0; a count of 8 is shown as 8.
    row->setText(kStateColumn, AppText(Text::UnitAnswered).arg(channels > 0 ? channels : 4));
    row->setToolTip(kStateColumn, QString());
  }
}

// The settings are changed first and the row goes only when that worked, so after a failure the
// list still shows what is remembered.
void FindDeviceDialog::RemoveByHand() {
  const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
  if (selected.isEmpty()) return;
  auto* row = static_cast<DeviceRow*>(selected.first());
  if (!row->byHand) return;
  const QString address = FieldText(row->record.deviceAddress, sizeof row->record.deviceAddress);
  if (!ForgetRememberedUnit(m_settings, address)) {
    ShowAppMessage(AppText(Text::SettingsNotSaved)
                       .arg(QString::fromStdString(m_settings.File()), QString::fromStdString(m_settings.Error())),
                   MB_ICONHAND);
    return;
  }
  // Deleting the item also takes it out of the tree. The rest are numbered anew: without the
  // second of three rows, 1 and 3 become 1 and 2.
  delete row;
  for (int i = 0; i < m_list->topLevelItemCount(); ++i) m_list->topLevelItem(i)->setText(0, QString::number(i + 1));
}

// Accept needs a terminal that is waiting, while Refuse is open for any JT terminal, so one
// accepted earlier can still be refused.
void FindDeviceDialog::UpdateJtButtons() {
  const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
  const DeviceInfoRecord* record = selected.isEmpty() ? nullptr : &static_cast<DeviceRow*>(selected.first())->record;
  m_remove->setEnabled(!selected.isEmpty() && static_cast<DeviceRow*>(selected.first())->byHand);
  m_login->setEnabled(!selected.isEmpty());
  m_jtAccept->setEnabled(record && record->jtState == DEVICE_JT_WAITING);
  m_jtRefuse->setEnabled(record && IsJtTerminal(*record));
}

void FindDeviceDialog::OnJtDecision(bool accept) {
  const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
  if (selected.isEmpty()) return;
  const DeviceInfoRecord& record = static_cast<DeviceRow*>(selected.first())->record;
  if (!IsJtTerminal(record)) return;
  CJtTerminalList terminals(m_settings);
  // Copied out of the record, which StopAndClear deletes below together with its row.
  const std::string phone = JtPhone(record).toStdString();
  if (!(accept ? terminals.Accept(phone) : terminals.Refuse(phone))) {
    ShowAppMessage(AppText(Text::SettingsNotSaved)
                       .arg(QString::fromStdString(m_settings.File()), QString::fromStdString(terminals.Error())),
                   MB_ICONHAND);
    return;
  }
  // The library gets the list only after the decision was saved; a failed save has returned above
  // and leaves library and rows as they were.
  VANLINK_SetJT808Accepted(terminals.LibraryList().c_str());
  StopAndClear();
  UpdateJtButtons();
  // A moment for the terminal to answer the decision, then the list anew.
  QTimer::singleShot(500, this, [this] {
    // The timer is dropped if the dialog is destroyed, but a dialog closed by OK or Cancel may
    // still exist; without this test a search would start behind it.
    if (isVisible()) OnInitDialog();
  });
}

bool FindDeviceDialog::AddByHand() {
  const QString address = m_address->text().trimmed();
  if (!IsUnitAddress(address)) {
    ShowAppMessage(AppText(Text::UnitAddressInvalid), MB_ICONEXCLAMATION);
    return false;
  }
  DeviceInfoRecord record{};
  CopyField(record.deviceId, address.toUtf8());
  CopyField(record.deviceAddress, address.toUtf8());
  record.channelCount = -1;
  AppendRow(record, true);
  // Selects the new row, so that OK straight after adding chooses this unit.
  m_list->setCurrentItem(m_list->topLevelItem(m_list->topLevelItemCount() - 1));
  m_address->clear();
  RememberUnit(m_settings, address);
  return true;
}

// The choice is copied before StopAndClear deletes the row it comes from. Without a selection
// m_chosen stays as it was and the dialog is still accepted, so a caller has to expect an empty
// choice. channelCount can be -1 if the unit has not answered.
void FindDeviceDialog::OnOK() {
  const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
  if (!selected.isEmpty()) {
    const DeviceInfoRecord& unit = static_cast<DeviceRow*>(selected.first())->record;
    m_chosen = {FieldText(unit.deviceId, sizeof unit.deviceId),
                FieldText(unit.deviceAddress, sizeof unit.deviceAddress), FieldText(unit.webUrl, sizeof unit.webUrl),
                unit.channelCount};
  }
  StopAndClear();
  accept();
}

void FindDeviceDialog::OnCancel() {
  StopAndClear();
  // Named with its class on purpose: the override of reject calls OnCancel, so a plain reject()
  // would recurse without end.
  QDialog::reject();
}

// Escape and the window's close button arrive here, so they stop the search too.
void FindDeviceDialog::reject() { OnCancel(); }

// Runs again in the destructor after OK or Cancel, so it has to bear repeated calls. Afterwards
// every pointer or reference to a row or its record is invalid.
void FindDeviceDialog::StopAndClear() {
  // Stopped even when it already stopped: afterwards no callback runs with this dialog.
  VANLINK_StopSearchDevice();
  VANLINK_SetSearchCallBack(nullptr, nullptr);
  m_searching = false;
  m_list->clear();
}
