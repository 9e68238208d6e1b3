#pragma once

// One page of a unit's settings: its fields, a line that says what the page is doing
// or what went wrong, and Reload and Apply. Reading sends GET for the page; Apply
// checks every entry first (the first bad one is named and nothing is sent), asks the
// agreement callback, sends SET with what changed since the last reading, and reads
// the page again so that it shows what the unit now keeps. Apply stays off until the
// page has been read. Exchanges run on the pages' exchange thread; their results come
// back to the GUI thread. GUI thread.

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "config_request.h"
#include "exchange_worker.h"
#include "page_texts.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

// A worker's delivery that runs then(result) on context's (the GUI) thread; dropped when
// context is destroyed first. context must outlive the worker.
CExchangeWorker::Done OnGuiThread(QObject* context, std::function<void(const ExchangeResult&)> then);

// What every page shares: held by the pages' owner, which outlives them.
struct PageContext {
  CExchangeWorker* worker = nullptr;
  const CPageTexts* texts = nullptr;
  VANCFG_AgreementFunction agreement = nullptr;
  void* user = nullptr;
};

class CConfigPage : public QWidget {
  Q_OBJECT

 public:
  // pageId: VANCFG_PAGE_*; page: the protocol's page name ("Channels").
  CConfigPage(int pageId, QString page, const PageContext& context, QWidget* parent);

  void Load();
  void Apply();
  // The status line's text (what the page is doing, or what went wrong).
  QString Status() const;
  bool Busy() const { return m_busy; }

 protected:
  // The page's own fields go into this layout, above the status line.
  QVBoxLayout* FieldsLayout() const { return m_fields; }
  QString Text(PageText id) const { return m_context.texts->Get(id); }
  // Puts the answer's values into the fields; false when it lacks what the page shows.
  virtual bool Fill(const std::vector<ConfigElement>& elements) = 0;
  // The fields' values as elements; an entry that breaks its rule stops it: problem
  // says which and why, and the field takes the focus.
  virtual bool Collect(std::vector<ConfigElement>& elements, QString& problem) = 0;
  // "Label: rule" for the problem of value under tag's attribute name; empty when fine.
  QString Check(const QString& tag, const QString& name, const QString& value, const QString& label,
                QWidget* field) const;

 private:
  // Every element of the answer whole (field_rules.h), and at least one.
  static bool IsWholeAnswer(const ConfigAnswer& answer);
  // Every field emptied and the last reading forgotten (Apply stays off).
  void Clear();
  void SetStatus(const QString& text, bool failure);
  void SetBusy(bool busy);
  // Sends request; the result reaches `then` on the GUI thread.
  void Send(const std::string& request, void (CConfigPage::*then)(const ExchangeResult&));
  void OnLoaded(const ExchangeResult& result);
  void OnApplied(const ExchangeResult& result);

  const int m_pageId;
  const QString m_page;
  const PageContext& m_context;
  QVBoxLayout* m_fields = nullptr;
  QLabel* m_status = nullptr;
  QPushButton* m_reload = nullptr;
  QPushButton* m_apply = nullptr;
  std::vector<ConfigElement> m_loaded;  // the values of the last reading
  PageText m_loadedText = PageText::ReadDone;  // what the status says once a reading came
  bool m_busy = false;
};
