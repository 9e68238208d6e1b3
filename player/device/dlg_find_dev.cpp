/*
 * Shows a modal list of units, filled from remembered addresses, from the device library's search
 * and from addresses typed in. Search results arrive through a static callback, are copied, and
 * are queued to the dialog, where AppendRow turns each into a row owning its record. OK copies the
 * selected record into the dialog's result fields, while the two terminal buttons save a decision,
 * pass it to the library and start the search afresh. OK, cancel and the destructor all go through
 * StopAndClear, because the library holds a pointer to the dialog while searching.
 */
#include "device/dlg_find_dev.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>
#include <arpa/inet.h>

#include <cstring>
#include <memory>

#include "app/services/app_texts.h"
#include "app/services/jt_terminals.h"
#include "device/unit_addresses.h"

namespace {

constexpr int kListColumns = 5;
constexpr int kKeyColumn = 4;
constexpr qsizetype kShownKeyDigits = 16;  // the whole fingerprint in the tooltip

// A row of the list, owning the dialog's copy of its unit's record.
class CDeviceRow : public QTreeWidgetItem {
 public:
  // Copied, so the row stays valid after the caller's record is gone.
  explicit CDeviceRow(const DeviceInfoRecord& unit) : record(unit) {}
  const DeviceInfoRecord record;
};

// A record's text field, read only within its width.
QString FieldText(const char* field, size_t width) {
  // A field filled to its full width has no closing zero, and a plain string read would run on
  // into the next one.
  return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, width)));
}

// N comes from the array itself, so the size cannot disagree with the field. With N = 4, "abcdef"
// is stored as "abc" and a zero.
template <size_t N>
void CopyField(char (&field)[N], const QByteArray& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.constData(), std::min(static_cast<size_t>(text.size()), N - 1));
}

}  // namespace

// Takes a dotted IPv4 address, else tries the text as a device ID. An empty text, a space or a
// colon fails both tests, so an address with a port is refused.
bool IsUnitAddress(const QString& text) {
  in_addr address{};
  if (inet_pton(AF_INET, text.toLatin1().constData(), &address) == 1) return true;
  static const QRegularExpression deviceId("^[A-Za-z0-9._-]{1,36}$");
  return deviceId.match(text).hasMatch();
}

CDlgFindDev::CDlgFindDev(CSettings& settings, QWidget* parent) : QDialog(parent), m_settings(settings) {
  setObjectName("167");
  setFixedSize(420, 300);
  m_list = new QTreeWidget(this);
  m_list->setObjectName(QString::number(IDC_DEVICE_LIST));
  m_list->setGeometry(10, 10, 400, 200);
  m_list->setRootIsDecorated(false);
  m_list->setAllColumnsShowFocus(true);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setColumnCount(kListColumns);
  m_list->setHeaderLabels({"No", "Device ID", "IP", "WebUrl", "Key"});
  const int widths[kListColumns] = {40, 80, 100, 80, 100};
  for (int column = 0; column < kListColumns; ++column) m_list->setColumnWidth(column, widths[column]);
  // Grid lines between the cells, as the list of found units always had.
  m_list->setStyleSheet("QTreeView::item { border-right: 1px solid #c0c0c0; border-bottom: 1px solid #c0c0c0; }");
  // The double click has already selected its row, which is where OnOK looks.
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnOK(); });

  m_address = new QLineEdit(this);
  m_address->setObjectName(QString::number(IDC_ADDRESS));
  m_address->setGeometry(10, 220, 300, 24);
  m_address->setMaxLength(63);
  m_add = new QPushButton(this);
  m_add->setObjectName(QString::number(IDC_ADD));
  m_add->setGeometry(320, 220, 90, 24);
  // In a dialog, Enter presses an auto-default button. With this off for all the buttons, Enter in
  // the address field adds the unit and does not also close the dialog.
  m_add->setAutoDefault(false);
  connect(m_add, &QPushButton::clicked, this, [this] { AddByHand(); });
  connect(m_address, &QLineEdit::returnPressed, this, [this] { AddByHand(); });

  m_jtAccept = new QPushButton(this);
  m_jtAccept->setObjectName(QString::number(IDC_JT_ACCEPT));
  m_jtAccept->setGeometry(10, 260, 90, 30);
  m_jtRefuse = new QPushButton(this);
  m_jtRefuse->setObjectName(QString::number(IDC_JT_REFUSE));
  m_jtRefuse->setGeometry(110, 260, 90, 30);
  for (QPushButton* button : {m_jtAccept, m_jtRefuse}) {
    button->setAutoDefault(false);
    // Nothing is selected yet; UpdateJtButtons enables them as the selection changes.
    button->setEnabled(false);
  }
  connect(m_jtAccept, &QPushButton::clicked, this, [this] { OnJtDecision(true); });
  connect(m_jtRefuse, &QPushButton::clicked, this, [this] { OnJtDecision(false); });
  connect(m_list, &QTreeWidget::itemSelectionChanged, this, &CDlgFindDev::UpdateJtButtons);

  m_ok = new QPushButton(this);
  m_ok->setObjectName(QString::number(IDC_OK));
  m_ok->setGeometry(220, 260, 90, 30);
  m_ok->setAutoDefault(false);
  m_cancel = new QPushButton(this);
  m_cancel->setObjectName(QString::number(IDC_CANCEL));
  m_cancel->setGeometry(320, 260, 90, 30);
  m_cancel->setAutoDefault(false);
  connect(m_ok, &QPushButton::clicked, this, &CDlgFindDev::OnOK);
  connect(m_cancel, &QPushButton::clicked, this, &CDlgFindDev::OnCancel);
}

CDlgFindDev::~CDlgFindDev() { StopAndClear(); }

// Runs when the dialog opens and again after a terminal decision, so it must bear repeating. It
// appends to the list, which StopAndClear has emptied before the second run.
void CDlgFindDev::OnInitDialog() {
  setWindowTitle(AppText(Text::FindDevice));
  m_ok->setText(AppText(Text::Ok));
  m_cancel->setText(AppText(Text::Cancel));
  m_add->setText(AppText(Text::AddUnit));
  m_address->setPlaceholderText(AppText(Text::UnitAddressHint));
  m_jtAccept->setText(AppText(Text::JtAccept));
  m_jtRefuse->setText(AppText(Text::JtRefuse));
  m_list->headerItem()->setText(kKeyColumn, AppText(Text::ColumnKey));
  // Remembered units are listed without waiting for the search, so one that does not answer it can
  // still be chosen.
  for (const QString& address : RememberedUnits(m_settings)) {
    DeviceInfoRecord record{};
    CopyField(record.deviceId, address.toUtf8());
    // Only the text the user once typed is known, so it serves as both ID and address.
    CopyField(record.deviceAddress, address.toUtf8());
    record.channelCount = -1;  // not known until the unit is asked
    AppendRow(record);
  }
  searching = true;
  VANLINK_SetSearchAddresses(m_settings.Text(kSearchAddressesKey).c_str());
  // Set before the search starts, so that the first unit found has somewhere to go.
  VANLINK_SetSearchCallBack(&CDlgFindDev::OnDeviceFound, this);
  VANLINK_StartSearchDevice(VANLINK_DEVICE_PORT);
}

int CDlgFindDev::DoModal() {
  OnInitDialog();
  return exec();
}

void CDlgFindDev::OnDeviceFound(const DeviceInfoRecord* record, int32_t status, void* user) {
  auto* dialog = static_cast<CDlgFindDev*>(user);
  // The queued call runs after this one has returned, so it takes its own copy of the record. The
  // copy stays null when the status is negative, and OnFound takes that as the end of the search.
  std::shared_ptr<DeviceInfoRecord> copy;
  if (status >= 0 && record) copy = std::make_shared<DeviceInfoRecord>(*record);
  // Queued to the dialog: dropped if the dialog is gone first. The search is stopped
  // (which waits for this call) before the dialog goes.
  QMetaObject::invokeMethod(
      dialog, [dialog, copy, status] { dialog->OnFound(copy.get(), status); }, Qt::QueuedConnection);
}

void CDlgFindDev::OnFound(const DeviceInfoRecord* record, int32_t status) {
  // Results queued before StopAndClear can still arrive after it; without this test they would
  // appear in the emptied list.
  if (!searching) return;
  // The end of the search stops it but keeps the rows, so the user can still choose among them.
  if (status < 0 || !record) {
    VANLINK_StopSearchDevice();
    searching = false;
    return;
  }
  AppendRow(*record);
}

void CDlgFindDev::AppendRow(const DeviceInfoRecord& record) {
  auto* row = new CDeviceRow(record);
  // Counted before the row is added: an empty list gives number 1.
  row->setText(0, QString::asprintf("%d", m_list->topLevelItemCount() + 1));
  row->setText(1, FieldText(record.deviceId, sizeof record.deviceId));
  row->setText(2, FieldText(record.deviceAddress, sizeof record.deviceAddress));
  // A terminal has no web address: what it registered with, as plain text.
  row->setText(3, IsJtTerminal(record) ? JtDescription(record) : FieldText(record.webUrl, sizeof record.webUrl));
  // The key the library pinned for the unit, else the one it says it holds; a claimant
  // refused for another key is shown as such.
  char pinned[VANLINK_FINGERPRINT_SIZE] = {}, presented[VANLINK_FINGERPRINT_SIZE] = {};
  // Both buffers start as zeros, so a first character of zero below means that there is no such
  // key.
  VANLINK_GetUnitKey(record.deviceAddress, pinned, presented);
  const QString key = *pinned ? QString::fromLatin1(pinned) : FieldText(record.keyFingerprint, sizeof record.keyFingerprint);
  // The column shows the first 16 digits of the refused key; the tooltip has the pinned or
  // announced key on one line and the refused one in full on the next.
  if (*presented) {
    row->setText(kKeyColumn, AppText(Text::KeyRefused).arg(QString::fromLatin1(presented).left(kShownKeyDigits)));
    row->setToolTip(kKeyColumn, key + "\n" + AppText(Text::KeyRefused).arg(QString::fromLatin1(presented)));
  } else {
    row->setText(kKeyColumn, key.left(kShownKeyDigits));
    row->setToolTip(kKeyColumn, key);
  }
  // From here the list owns the row and deletes it when cleared.
  m_list->addTopLevelItem(row);
}

void CDlgFindDev::UpdateJtButtons() {
  const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
  // The cast holds because AppendRow is the one place that adds rows, and it adds CDeviceRow.
  const DeviceInfoRecord* record = selected.isEmpty() ? nullptr : &static_cast<CDeviceRow*>(selected.first())->record;
  // Accepting is offered only while a terminal waits for a decision; refusing is offered for any
  // terminal, including one accepted earlier.
  m_jtAccept->setEnabled(record && record->jtState == DEVICE_JT_WAITING);
  m_jtRefuse->setEnabled(record && IsJtTerminal(*record));
}

void CDlgFindDev::OnJtDecision(bool accept) {
  const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
  if (selected.isEmpty()) return;
  const DeviceInfoRecord& record = static_cast<CDeviceRow*>(selected.first())->record;
  if (!IsJtTerminal(record)) return;
  CJtTerminalList terminals(m_settings);
  // Copied out of the record, which goes away with its row when the list is cleared below.
  const std::string phone = JtPhone(record).toStdString();
  // The decision is saved before the library hears of it. If saving fails, the library keeps its
  // previous list, and the rows and the search stay as they are.
  if (!(accept ? terminals.Accept(phone) : terminals.Refuse(phone))) {
    ShowAppMessage(AppText(Text::SettingsNotSaved)
                       .arg(QString::fromStdString(m_settings.File()), QString::fromStdString(terminals.Error())),
                   MB_ICONHAND);
    return;
  }
  // The library gets the whole list after an acceptance and after a refusal alike.
  VANLINK_SetJT808Accepted(terminals.LibraryList().c_str());
  StopAndClear();
  UpdateJtButtons();
  // A moment for the terminal to answer the decision, then the list anew.
  QTimer::singleShot(500, this, [this] {
    // The dialog may have been closed within the half second; starting again would then search
    // with no window to show the results. If it was destroyed, the timer does not fire, as the
    // dialog is its context.
    if (isVisible()) OnInitDialog();
  });
}

bool CDlgFindDev::AddByHand() {
  const QString address = m_address->text().trimmed();
  if (!IsUnitAddress(address)) {
    ShowAppMessage(AppText(Text::UnitAddressInvalid), MB_ICONEXCLAMATION);
    return false;
  }
  DeviceInfoRecord record{};
  CopyField(record.deviceId, address.toUtf8());
  CopyField(record.deviceAddress, address.toUtf8());
  // Marks the channel count as unknown, as for the remembered units.
  record.channelCount = -1;
  AppendRow(record);
  // Selects the new row, so OK takes the typed unit without another click.
  m_list->setCurrentItem(m_list->topLevelItem(m_list->topLevelItemCount() - 1));
  m_address->clear();
  // Stored so that OnInitDialog lists it the next time.
  RememberUnit(m_settings, address);
  return true;
}

// Also accepts with nothing selected; the result fields then keep the values they had, so a caller
// cannot take acceptance alone as a choice.
void CDlgFindDev::OnOK() {
  const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
  if (!selected.isEmpty()) {
    // A reference into the row, so the fields must be copied before StopAndClear deletes it.
    const DeviceInfoRecord& unit = static_cast<CDeviceRow*>(selected.first())->record;
    deviceId = FieldText(unit.deviceId, sizeof unit.deviceId);
    deviceAddress = FieldText(unit.deviceAddress, sizeof unit.deviceAddress);
    webUrl = FieldText(unit.webUrl, sizeof unit.webUrl);
    channelCount = unit.channelCount;
  }
  StopAndClear();
  accept();
}

void CDlgFindDev::OnCancel() {
  StopAndClear();
  // Names the base class on purpose: the dialog's own reject() calls OnCancel, and the two would
  // call each other without end.
  QDialog::reject();
}

// Qt calls this for Escape and for closing the window, so those ways out stop the search too.
void CDlgFindDev::reject() { OnCancel(); }

void CDlgFindDev::StopAndClear() {
  // Stopped even when it already stopped: afterwards no callback runs with this dialog.
  VANLINK_StopSearchDevice();
  VANLINK_SetSearchCallBack(nullptr, nullptr);
  // Makes OnFound drop results that are already queued.
  searching = false;
  // Deletes the rows with their records; references taken from a row end here.
  m_list->clear();
}
