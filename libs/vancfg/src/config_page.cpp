#include "config_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "field_rules.h"

CExchangeWorker::Done OnGuiThread(QObject* context, std::function<void(const ExchangeResult&)> then) {
  return [context, then = std::move(then)](const ExchangeResult& result) {
    // This runs on the worker's thread. The result is captured by value because the reference is
    // only good during the delivery, while the queued call runs later.
    QMetaObject::invokeMethod(context, [then, result] { then(result); }, Qt::QueuedConnection);
  };
}

CConfigPage::CConfigPage(int pageId, QString page, const PageContext& context, QWidget* parent)
    : QWidget(parent), m_pageId(pageId), m_page(std::move(page)), m_context(context) {
  setObjectName(m_page);
  auto* layout = new QVBoxLayout(this);
  m_fields = new QVBoxLayout;
  layout->addLayout(m_fields);
  layout->addStretch(1);
  m_status = new QLabel(this);
  m_status->setObjectName("status");
  m_status->setWordWrap(true);
  layout->addWidget(m_status);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  m_reload = new QPushButton(Text(PageText::Reload), this);
  m_reload->setObjectName("reload");
  m_apply = new QPushButton(Text(PageText::Apply), this);
  m_apply->setObjectName("apply");
  m_apply->setEnabled(false);
  // Enter in a field of a dialog must neither send the page nor read over what was typed.
  m_reload->setAutoDefault(false);
  m_apply->setAutoDefault(false);
  buttons->addWidget(m_reload);
  buttons->addWidget(m_apply);
  layout->addLayout(buttons);
  connect(m_reload, &QPushButton::clicked, this, &CConfigPage::Load);
  connect(m_apply, &QPushButton::clicked, this, &CConfigPage::Apply);
}

QString CConfigPage::Status() const { return m_status->text(); }

void CConfigPage::SetStatus(const QString& text, bool failure) {
  m_status->setText(text);
  m_status->setStyleSheet(failure ? "color: rgb(200, 0, 0);" : "");
}

// Apply depends on m_loaded as well as on busy, so a page whose first reading failed gets only
// Reload back.
void CConfigPage::SetBusy(bool busy) {
  m_busy = busy;
  m_reload->setEnabled(!busy);
  m_apply->setEnabled(!busy && !m_loaded.empty());
}

// An attribute without a rule passes unchecked. For a Channel's Fps of "31" the rule 1..30 gives a
// problem, the field takes the focus and the label and problem are joined into one message.
QString CConfigPage::Check(const QString& tag, const QString& name, const QString& value, const QString& label,
                           QWidget* field) const {
  const FieldRule* rule = FindFieldRule(tag, name);
  const QString problem = rule ? FieldProblem(*rule, value, *m_context.texts) : QString();
  if (problem.isEmpty()) return {};
  if (field) field->setFocus();
  return Text(PageText::BadEntry).arg(label, problem);
}

void CConfigPage::Send(const std::string& request, void (CConfigPage::*then)(const ExchangeResult&)) {
  SetBusy(true);
  // The worker ends before the pages are destroyed, so `this` is alive when it
  // delivers; a result still queued when the page goes is dropped with it.
  m_context.worker->Post(request, OnGuiThread(this, [this, then](const ExchangeResult& result) { (this->*then)(result); }));
}

void CConfigPage::Load() {
  if (m_busy) return;
  SetStatus(Text(PageText::Reading), false);
  // OnLoaded also ends the reading that follows a write, so the closing text is chosen here,
  // before sending.
  m_loadedText = PageText::ReadDone;
  Send(GetPageRequest(m_page), &CConfigPage::OnLoaded);
}

bool CConfigPage::IsWholeAnswer(const ConfigAnswer& answer) {
  if (!answer.accepted || answer.elements.empty()) return false;
  for (const ConfigElement& element : answer.elements)
    if (!IsWholeElement(element.tag, element.attributes)) return false;
  return true;
}

void CConfigPage::Clear() {
  for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->clear();
  for (QCheckBox* box : findChildren<QCheckBox*>()) box->setChecked(false);
  for (QComboBox* box : findChildren<QComboBox*>()) box->setCurrentIndex(-1);
  m_loaded.clear();
}

void CConfigPage::OnLoaded(const ExchangeResult& result) {
  ConfigAnswer answer;
  // Nothing of an answer shows unless all of it is good; one that is not (or none)
  // leaves no value of an earlier reading on the page either.
  if (!result.answered) {
    Clear();
    SetStatus(Text(PageText::Unreachable), true);
  } else if (!ParseConfigAnswer(result.answer, answer) || !IsWholeAnswer(answer) || !Fill(answer.elements)) {
    Clear();
    SetStatus(Text(PageText::BadAnswer), true);
  } else {
    m_loaded = answer.elements;
    SetStatus(Text(m_loadedText), false);
  }
  SetBusy(false);
}

void CConfigPage::Apply() {
  if (m_busy) return;
  // The button is off in this state, but Apply is public and can be called without it.
  if (m_loaded.empty()) {
    SetStatus(Text(PageText::NotLoaded), true);
    return;
  }
  std::vector<ConfigElement> elements;
  QString problem;
  if (!Collect(elements, problem)) {
    SetStatus(problem, true);
    return;
  }
  // If Fps was read as "25" and now says "30", only that channel's No and Fps are sent.
  const std::vector<ConfigElement> changes = ChangedElements(elements, m_loaded);
  if (changes.empty()) {
    SetStatus(Text(PageText::NothingChanged), false);
    return;
  }
  const std::string request = SetPageRequest(m_page, changes);
  // A request exactly as long as the buffer is already too long, since a zero byte must follow it.
  // Sent anyway, it would fail in the worker and show up as an unreachable unit.
  if (request.size() >= sizeof(VANCFG_BUFFER::text)) {
    SetStatus(Text(PageText::TooManyChanges), true);
    return;
  }
  // Without a callback the write goes ahead; with one, any return value but 1 stops it.
  if (m_context.agreement && m_context.agreement(m_pageId, request.c_str(), m_context.user) != 1) {
    SetStatus(Text(PageText::NotAgreed), true);
    return;
  }
  SetStatus(Text(PageText::Writing), false);
  Send(request, &CConfigPage::OnApplied);
}

void CConfigPage::OnApplied(const ExchangeResult& result) {
  ConfigAnswer answer;
  // Done before the outcome is known so that both early returns leave the buttons usable. On
  // success Send sets busy again within the same call, so no click gets in between.
  SetBusy(false);
  if (!result.answered) {
    SetStatus(Text(PageText::Unreachable), true);
    return;
  }
  if (!ParseConfigAnswer(result.answer, answer) || !answer.accepted) {
    SetStatus(Text(PageText::Refused), true);
    return;
  }
  // Read back what the unit keeps now; the status then says it was written.
  m_loadedText = PageText::WriteDone;
  Send(GetPageRequest(m_page), &CConfigPage::OnLoaded);
}
