#pragma once

// The unit configuration dialog: an empty frame in which libvancfg builds the unit's
// pages once the window is on screen. Whenever the pages talk to the unit, the library
// calls OnExchange (on its exchange thread), which carries the request over a
// configuration connection of its own to the unit's address and hands the answer back. A
// unit that cannot be reached (or an empty address) makes every exchange fail; the
// pages say so. Modal, GUI thread.

#include <QDialog>
#include <QString>
#include <string>

#include "mainwnd/widget_window.h"
#include "vancfg/vancfg.h"

class UnitConfigDialog : public QDialog, public CWindowOwner {
  Q_OBJECT

 public:
  static constexpr UINT WM_START_PAGES = 0x1431;

  explicit UnitConfigDialog(QWidget* parent = nullptr);
  // The pages (and the exchange they may be waiting for) end before the dialog does.
  ~UnitConfigDialog() override;

  // Posts WM_START_PAGES to itself, so that the library starts once the window shows.
  void OnInitDialog();
  // OnInitDialog, then the modal run.
  int DoModal();
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The language folder, the pages built in this window, and their first reading.
  void OnStartPages();

  // The library's callbacks; user is the dialog.
  static int32_t OnExchange(int32_t reserved, const VANCFG_BUFFER* request, VANCFG_BUFFER* answer, void* user);
  static int32_t OnAgreement(int32_t page, const char* request, void* user);

  // The folder of the pages' texts in the message-box language: Language/chinese or
  // Language/english of the program's resources.
  static QString LanguageFolder();

  // The unit's address: set before the dialog runs, never changed while it does.
  void SetDeviceAddress(const QString& address) { m_deviceAddress = address; }
  const QString& DeviceAddress() const { return m_deviceAddress; }

 private:
  CWidgetWindow m_window{this, this};
  QString m_deviceAddress;
  std::string m_address;  // m_deviceAddress as the exchange thread reads it, set before the pages start
};

// The dialog run modally for the unit at address (empty: none), owned by owner.
void RunDeviceConfig(const QString& address, QWidget* owner);
