#pragma once

// The pages of one unit, as tabs filling the caller's window: channels, clock and
// network, sharing one exchange thread and the texts of the language folder. The
// exchange thread ends (after the exchange it is carrying, if any) before the pages
// are destroyed. GUI thread.

#include <QTabWidget>
#include <memory>

#include "config_page.h"

class CChannelsPage;

class CConfigPages : public QTabWidget {
  Q_OBJECT

 public:
  struct Callbacks {
    VANCFG_ExchangeFunction exchange;  // not null
    VANCFG_AgreementFunction agreement;
    void* user;
  };
  // Made inside window, which it fills; languageFolder: where vancfg_texts.xml is.
  CConfigPages(const Callbacks& callbacks, const QString& languageFolder, QWidget* window);
  ~CConfigPages() override;

  void SetChannelCount(int count);
  // Every page reads its values from the unit, after the unit's channel count.
  void LoadAll();

 private:
  void OnQueried(const ExchangeResult& result);

  CPageTexts m_texts;
  std::unique_ptr<CExchangeWorker> m_worker;
  PageContext m_context;
  CChannelsPage* m_channels = nullptr;
};
