#pragma once

// The map view: an embedded web view beside the video that offers the page a small
// scripting interface (window.external, over Qt's web channel), turns the page's
// calls into messages to its owner (map_view_messages.h), recognises browser and
// server error pages after every load, and shows grey when the page failed. Ctrl+A,
// C, V and X are the view's own editing commands; every other key goes to the page.
// GUI thread: the page's calls arrive on it through the web channel.

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineView>
#include <memory>
#include <optional>

#include "extra/web_page.h"
#include "platform/window.h"

class QWebChannel;

// What the web engine needs before the application object is made: shared OpenGL
// contexts, and Chromium's sandbox switched off when the program runs as root (its
// sandbox cannot run as root at all, and the engine would end the process).
void PrepareWebEngine();
// The web engine can draw on this display (it needs OpenGL; without it, it would end
// the process).
bool WebEngineCanRun();

// What the page may load besides its own document: files of the page's own folder,
// data: and the web channel's qrc: script, and images of the tile server the page's
// "tiles" query names. Nothing else: no text a unit sends can make the page read a
// local file or reach another host.
bool IsAllowedPageRequest(const QUrl& request, const QUrl& page, QWebEngineUrlRequestInfo::ResourceType type);

class WebView : public QWebEngineView {
  Q_OBJECT

 public:
  explicit WebView(QWidget* parent = nullptr);
  ~WebView() override;

  // Key handling before the page sees the key: true when the key was the view's own
  // (Ctrl+A select all, Ctrl+C copy, Ctrl+V paste, Ctrl+X cut).
  bool PreTranslateMessage(QKeyEvent* key);
  // The load ended: the document is read and checked for an error page
  // (documentChecked() tells when that is known).
  void OnDocumentComplete(const QUrl& url);

  // The editing command of a key of the view's own; none for every other key.
  static std::optional<QWebEnginePage::WebAction> ViewAction(const QKeyEvent& key);
  static bool IsViewKey(const QKeyEvent& key) { return ViewAction(key).has_value(); }
  // True for the error pages of a browser or a server: the Tomcat error report at
  // the very start, or one of the browser's three titles anywhere (case-sensitive).
  static bool IsErrorPage(const QString& html);

  // 1 when the last loaded page was an error page.
  int LoadFailed() const { return m_loadFailed; }
  // The window that receives the view's messages.
  void SetOwner(HWND owner) { m_owner = owner; }
  WebPage& Page() const { return m_page; }
  // Set by the owner when the page reports that it has loaded (1), or loads anew (0).
  void SetPageLoaded(int loaded) { m_pageLoaded = loaded; }
  int PageLoaded() const { return m_pageLoaded; }

 signals:
  // A completed load was checked (LoadFailed() tells how).
  void documentChecked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void childEvent(QChildEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class WebExternal;
  // The document's HTML as the page gave it: m_loadFailed and the grey follow it.
  void CheckDocument(const QVariant& outerHtml);
  // A call of the scripting interface: the message to the owner, sent at once.
  void SendToOwner(unsigned message, const QByteArray& id);

  WebPage& m_page;
  HWND m_owner = nullptr;
  int m_loadFailed = 0;
  int m_pageLoaded = 0;
  QWebChannel* m_channel;
  QWidget* m_failedCover;                                        // the grey of a failed page, above the page's content
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);  // false once the view is being destroyed
};
