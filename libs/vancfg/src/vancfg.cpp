// The six calls of libvancfg over the one set of pages a process shows at a time.

#include "vancfg/vancfg.h"

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "channels_page.h"
#include "config_pages.h"

namespace {

// What the calls set, for the pages made next; GUI thread only, as every call.
struct LibraryState {
  CConfigPages::Callbacks callbacks{nullptr, nullptr, nullptr};
  QString languageFolder;
  int channels = 4;  // the rows laid out before the unit says how many channels it has
  QPointer<CConfigPages> pages;  // the pages shown now, null once their window is gone
};

LibraryState& State() {
  static LibraryState state;
  return state;
}

}  // namespace

VANCFG_API int32_t VANCFG_SetConfigFunction(VANCFG_ExchangeFunction exchange, VANCFG_AgreementFunction agreement,
                                            void* user) {
  if (!exchange) return VANCFG_ERR_ARGUMENT;
  State().callbacks = {exchange, agreement, user};
  return VANCFG_OK;
}

VANCFG_API int32_t VANCFG_SetLangPath(const char* folder) {
  State().languageFolder = folder ? QString::fromUtf8(folder) : QString();
  return VANCFG_OK;
}

VANCFG_API int32_t VANCFG_DisplayConfig(void* window, int32_t flags) {
  LibraryState& state = State();
  if (!window || flags != 0) return VANCFG_ERR_ARGUMENT;
  // The pages are widgets: they need the caller's running widget application.
  if (!state.callbacks.exchange || !qobject_cast<QApplication*>(QCoreApplication::instance())) return VANCFG_ERR_STATE;
  delete state.pages.data();
  state.pages = new CConfigPages(state.callbacks, state.languageFolder, static_cast<QWidget*>(window));
  state.pages->SetChannelCount(state.channels);
  return VANCFG_OK;
}

VANCFG_API int32_t VANCFG_SetDevChannelNum(int32_t channels) {
  if (channels < 1 || channels > CChannelsPage::kMaxChannels) return VANCFG_ERR_ARGUMENT;
  State().channels = channels;
  if (State().pages) State().pages->SetChannelCount(channels);
  return VANCFG_OK;
}

VANCFG_API int32_t VANCFG_SetDevType(int32_t type) { return type == 0 ? VANCFG_OK : VANCFG_ERR_ARGUMENT; }

VANCFG_API int32_t VANCFG_ActivePage() {
  if (!State().pages) return VANCFG_ERR_STATE;
  State().pages->LoadAll();
  return VANCFG_OK;
}
