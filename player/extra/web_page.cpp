/*
 * Holds the HTML text of a page with its tag names in upper case, and takes link clicks and
 * console messages out of the web engine's default handling. SetDocument first drops the previous
 * text, so after a failure document is empty and lastError gives the reason.
 */
#include "extra/web_page.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr char kErrorPrefix[] = "JSCall Error:\n";

}  // namespace

WebPage::WebPage(QObject* parent) : QWebEnginePage(parent) {}

WebPage::~WebPage() {
  document.reset();
  lastError.clear();
}

bool WebPage::SetDocument(const QVariant* outerHtml) {
  document.reset();
  if (!outerHtml) {
    lastError = QString(kErrorPrefix) + "NULL pointer";
    return false;
  }
  if (outerHtml->typeId() != QMetaType::QString) {
    lastError = QString(kErrorPrefix) + "Failed to get HTML document COM object";
    return false;
  }
  document = UpperCaseTagNames(outerHtml->toString());
  return true;
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  // Returning false cancels the load inside the view. Clicks in subframes and navigations of other
  // kinds go to the base class.
  if (type == NavigationTypeLinkClicked && isMainFrame) {
    QDesktopServices::openUrl(url);
    return false;
  }
  return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                       const QString& source) {
  // The page's own diagnostics, like the rest of the program's, only when asked for.
  if (std::getenv("LUMO_DEBUG"))
    std::fprintf(stderr, "map page: %s:%d: %s\n", qPrintable(source), line, qPrintable(message));
}

QString UpperCaseTagNames(const QString& html) {
  // A letter must follow the bracket or slash, so comments and the doctype stay as they are; <a
  // href="x"> becomes <A href="x">.
  static const QRegularExpression tag("<(/?)([A-Za-z][A-Za-z0-9]*)");
  QString out;
  out.reserve(html.size());
  qsizetype last = 0;
  for (auto match = tag.globalMatch(html); match.hasNext();) {
    const QRegularExpressionMatch found = match.next();
    out += QStringView(html).mid(last, found.capturedStart() - last);
    out += '<' + found.captured(1) + found.captured(2).toUpper();
    last = found.capturedEnd();
  }
  out += QStringView(html).mid(last);
  return out;
}
