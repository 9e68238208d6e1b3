#pragma once

// The device search dialog: while it is open the device library asks the search
// addresses of the settings for units and reports every unit that answers and every
// unit dialled in to the login service; each becomes a row of the list, which owns a
// copy of the unit's record. A unit may also be added by its address (or the ID of a
// dialled-in unit) by hand; such addresses are kept in the settings and listed the
// next time. A terminal of JT/T 808 that waits for the operator is accepted or refused
// here (the choice kept, app/services/jt_terminals.h), and the search starts again.
// OK or a double-click hands the first selected row's unit back. GUI
// thread; OnDeviceFound runs on the library's search thread and only posts.

#include <QDialog>
#include <QString>
#include <cstdint>

#include "app/services/settings.h"
#include "vanlink/vanlink.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;

class FindDeviceDialog : public QDialog {
  Q_OBJECT

 public:
  // The unit chosen: set when OK ends the dialog with a row selected.
  struct Choice {
    QString deviceId;
    QString deviceAddress;
    QString webUrl;
    int32_t channelCount = 0;
  };

  // settings outlives the dialog.
  explicit FindDeviceDialog(CSettings& settings, QWidget* parent = nullptr);
  ~FindDeviceDialog() override;

  // Texts, columns, the remembered addresses, then the search started.
  void OnInitDialog();
  // OnInitDialog, then the modal run: QDialog::Accepted after OK.
  int DoModal();

  // The library's device-found callback; user is the dialog.
  static void OnDeviceFound(const DeviceInfoRecord* record, int32_t status, void* user);
  // A found unit on the GUI thread (null with a negative status: the search ended).
  void OnFound(const DeviceInfoRecord* record, int32_t status);
  // The address field's unit as a row, its address remembered. False (and nothing
  // added) when the text is not an IPv4 address or a device ID.
  bool AddByHand();
  void OnOK();
  void OnCancel();
  // The selected row's terminal accepted or refused, kept, and the search begun again.
  void OnJtDecision(bool accept);

  QTreeWidget* List() const { return m_list; }
  bool Searching() const { return m_searching; }
  const Choice& Chosen() const { return m_chosen; }

 private:
  // byHand: a unit the user added by address (asked on a worker for its ID and
  // channels, and removable).
  void AppendRow(const DeviceInfoRecord& record, bool byHand = false);
  // Asks the unit of a row added by hand, on the global thread pool; the answer (or
  // its absence, with the time of the try) comes back to the row on the GUI thread.
  void AskUnit(const QString& address);
  void OnAsked(const QString& address, int32_t result, const std::string& deviceId, int channels);
  // Removes the selected unit added by hand, from the list and the settings.
  void RemoveByHand();
  void UpdateJtButtons();
  // The search stopped and every row (with its record) gone.
  void StopAndClear();
  void reject() override;

  CSettings& m_settings;
  QTreeWidget* m_list = nullptr;
  QLineEdit* m_address = nullptr;
  QPushButton* m_add = nullptr;
  QPushButton* m_remove = nullptr;
  QPushButton* m_login = nullptr;  // the chosen unit's own login
  QPushButton* m_jtAccept = nullptr;
  QPushButton* m_jtRefuse = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  bool m_searching = false;
  Choice m_chosen;
};

// True when text can name a unit: an IPv4 address, or a device ID (letters, digits,
// '-', '_', '.'; 1 to 36 characters, as the record's field holds).
bool IsUnitAddress(const QString& text);
