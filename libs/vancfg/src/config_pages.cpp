/*
 * Puts the settings pages into tabs over one shared worker and one set of texts. LoadAll queues
 * the device query first and then each page's reading; because the worker takes jobs in order,
 * OnQueried can set the channel count before the channels are filled in.
 */
#include "config_pages.h"

#include <QLayout>
#include <QVBoxLayout>

#include "channels_page.h"
#include "network_page.h"
#include "time_page.h"

// m_context takes pointers to m_texts and m_worker, so it is initialised after them. The pages
// keep a reference to it, not a copy, so it must stay in place as long as they live.
CConfigPages::CConfigPages(const Callbacks& callbacks, const QString& languageFolder, QWidget* window)
    : QTabWidget(window),
      m_texts(languageFolder),
      m_worker(std::make_unique<CExchangeWorker>(callbacks.exchange, callbacks.user)),
      m_context{m_worker.get(), &m_texts, callbacks.agreement, callbacks.user} {
  setObjectName("vancfg_pages");
  m_channels = new CChannelsPage(m_context, this);
  addTab(m_channels, m_texts.Get(PageText::ChannelsTab));
  addTab(new CTimePage(m_context, this), m_texts.Get(PageText::TimeTab));
  addTab(new CNetworkPage(m_context, this), m_texts.Get(PageText::NetworkTab));
  // A window that already has a layout keeps it, and the tabs are added to that.
  QLayout* layout = window->layout();
  if (!layout) {
    layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  layout->addWidget(this);
}

// The worker goes first: no result is delivered to a page being destroyed.
CConfigPages::~CConfigPages() { m_worker.reset(); }

void CConfigPages::SetChannelCount(int count) { m_channels->SetChannelCount(count); }

void CConfigPages::LoadAll() {
  // One worker: the count arrives before the channels page's reading does.
  m_worker->Post(DeviceQueryRequest(), OnGuiThread(this, [this](const ExchangeResult& result) { OnQueried(result); }));
  for (int i = 0; i < count(); ++i)
    if (auto* page = qobject_cast<CConfigPage*>(widget(i))) page->Load();
}

void CConfigPages::OnQueried(const ExchangeResult& result) {
  ConfigAnswer answer;
  if (!result.answered || !ParseConfigAnswer(result.answer, answer)) return;  // the pages say why
  // A count of 0 means the answer gave no usable number, and the rows stay as they are.
  if (const int count = AnsweredChannelCount(answer)) m_channels->SetUnitChannels(count);
}
