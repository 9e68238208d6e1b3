#pragma once

// The document side of the map view: the page of the view (a QWebEnginePage) and
// the HTML text of its document as it stood after the last completed load, with
// the reason when there was none. Links the user clicks open in the desktop's own
// browser, so that no outside page is loaded where the scripting interface lives.
// GUI thread.

#include <QString>
#include <QWebEnginePage>
#include <optional>

class WebPage : public QWebEnginePage {
  Q_OBJECT

 public:
  explicit WebPage(QObject* parent = nullptr);
  ~WebPage() override;

  // Takes the document's outer HTML as the script world read it: null when the page
  // gave no answer at all, a non-string value when it has no document element.
  // False, with lastError set, when there is no document.
  bool SetDocument(const QVariant* outerHtml);

  std::optional<QString> document;  // the HTML of the document element, upper-case tags
  QString lastError;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override;
};

// The text as an HTML serializer of old wrote it: every tag name in upper case,
// attributes and text as they stand.
QString UpperCaseTagNames(const QString& html);
