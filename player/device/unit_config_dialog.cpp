#include "device/unit_config_dialog.h"

#include <cstring>

#include "app/services/app_texts.h"
#include "app/services/resource_paths.h"
#include "device/unit_exchange.h"

namespace {

static_assert(sizeof(VANCFG_BUFFER) == sizeof(ConfigBuffer) &&
                  offsetof(VANCFG_BUFFER, text) == offsetof(ConfigBuffer, text),
              "the pages' buffer is the device library's");

// The template's 489 x 347 dialog units in pixels of its 9-point font.
constexpr int kWidth = 489 * 3 / 2, kHeight = 347 * 13 / 8;

}  // namespace

UnitConfigDialog::UnitConfigDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("unitConfigDialog");
  setWindowTitle("Config");
  resize(kWidth, kHeight);
}

UnitConfigDialog::~UnitConfigDialog() {
  m_window.MarkDestroyed();
  // The pages' exchange thread may be inside OnExchange with this dialog: it ends
  // with them, while m_address still lives.
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

void UnitConfigDialog::OnInitDialog() { PostMessage(&m_window, WM_START_PAGES, 0, 0); }

int UnitConfigDialog::DoModal() {
  OnInitDialog();
  return exec();
}

LRESULT UnitConfigDialog::WindowProc(UINT message, WPARAM, LPARAM) {
  if (message == WM_START_PAGES) OnStartPages();
  return 0;
}

QString UnitConfigDialog::LanguageFolder() {
  const char* language = AppMessageLanguage() == LANGUAGE_CHINESE ? "chinese" : "english";
  return QString::fromStdString(ResourceFolder()) + "/Language/" + language;
}

void UnitConfigDialog::OnStartPages() {
  m_address = m_deviceAddress.toStdString();
  VANCFG_SetConfigFunction(&UnitConfigDialog::OnExchange, &UnitConfigDialog::OnAgreement, this);
  VANCFG_SetLangPath(LanguageFolder().toUtf8().constData());
  VANCFG_DisplayConfig(this, 0);
  VANCFG_SetDevChannelNum(4);
  VANCFG_SetDevType(0);
  VANCFG_ActivePage();
}

int32_t UnitConfigDialog::OnExchange(int32_t, const VANCFG_BUFFER* request, VANCFG_BUFFER* answer, void* user) {
  auto* dialog = static_cast<UnitConfigDialog*>(user);
  if (!dialog || !request || !answer) return 0;
  ConfigBuffer out{}, in{};
  std::memcpy(&out, request, sizeof out);
  out.text[sizeof out.text - 1] = '\0';
  if (ExchangeWithUnit(dialog->m_address, out, in) != VANLINK_OK) return 0;
  std::memcpy(answer, &in, sizeof in);
  return 1;
}

int32_t UnitConfigDialog::OnAgreement(int32_t, const char*, void*) { return 1; }

void RunDeviceConfig(const QString& address, QWidget* owner) {
  UnitConfigDialog dialog(owner);
  dialog.SetDeviceAddress(address);
  dialog.DoModal();
}
