#include "extra/web_view.h"

#include <unistd.h>

#include <QApplication>
#include <QChildEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QOpenGLContext>
#include <QPainter>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QUrlQuery>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

#include "mainwnd/map_view_messages.h"
#include "mainwnd/widget_window.h"

namespace {

constexpr QColor kFailedColour(188, 188, 188);

// window.external for the page: the five methods, each a call of the object the
// player offers on the web channel. The calls a page makes before the channel is
// up wait for it, so a page may call at once.
constexpr char kExternalSetup[] = R"JS(
(function () {
  var names = ["DeviceMarker_Click", "BMap_MarkerClick", "BMap_Loaded", "Map_Loaded", "Map_LoadFailed"];
  var target = null, waiting = [];
  var external = {};
  names.forEach(function (name) {
    external[name] = function () {
      var args = Array.prototype.slice.call(arguments);
      if (target) target[name].apply(target, args); else waiting.push([name, args]);
    };
  });
  Object.defineProperty(window, "external", {value: external, configurable: true});
  new QWebChannel(qt.webChannelTransport, function (channel) {
    target = channel.objects.lumoExternal;
    waiting.forEach(function (call) { target[call[0]].apply(target, call[1]); });
    waiting = [];
  });
})();
)JS";

QString ExternalScript() {
  QFile channelScript(":/qtwebchannel/qwebchannel.js");
  if (!channelScript.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(channelScript.readAll()) + kExternalSetup;
}

class PageRequestFilter : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    info.block(!IsAllowedPageRequest(info.requestUrl(), info.firstPartyUrl(), info.resourceType()));
  }
};

// The page opens no window, keeps nothing and asks for nothing beyond what it shows.
// It keeps its access to local files, which its own scripts and styles need; the
// request filter holds that to the page's own folder.
void RestrictSettings(QWebEngineSettings& settings) {
  for (const auto attribute :
       {QWebEngineSettings::LocalContentCanAccessRemoteUrls,
        QWebEngineSettings::LocalStorageEnabled, QWebEngineSettings::JavascriptCanOpenWindows,
        QWebEngineSettings::JavascriptCanAccessClipboard, QWebEngineSettings::PluginsEnabled,
        QWebEngineSettings::AllowRunningInsecureContent, QWebEngineSettings::AllowGeolocationOnInsecureOrigins,
        QWebEngineSettings::HyperlinkAuditingEnabled, QWebEngineSettings::DnsPrefetchEnabled,
        QWebEngineSettings::NavigateOnDropEnabled, QWebEngineSettings::PdfViewerEnabled,
        QWebEngineSettings::ScreenCaptureEnabled, QWebEngineSettings::WebGLEnabled})
    settings.setAttribute(attribute, false);
  settings.setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
}

class FailedCover : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kFailedColour); }
};

}  // namespace

// The scripting interface on the web channel; every method returns nothing.
class WebExternal : public QObject {
  Q_OBJECT

 public:
  explicit WebExternal(WebView& view) : QObject(&view), m_view(view) {}

  Q_INVOKABLE void DeviceMarker_Click(const QString& id) { m_view.SendToOwner(WM_MAP_MARKER_CLICK, id.toUtf8()); }
  Q_INVOKABLE void BMap_MarkerClick(const QString& id, int, float, float) {
    m_view.SendToOwner(WM_MAP_MARKER_CLICK, id.toUtf8());
  }
  Q_INVOKABLE void BMap_Loaded() { m_view.SendToOwner(WM_MAP_LOADED, QByteArray()); }
  Q_INVOKABLE void Map_Loaded() { m_view.SendToOwner(WM_MAP_LOADED, QByteArray()); }
  Q_INVOKABLE void Map_LoadFailed() { m_view.SendToOwner(WM_MAP_LOAD_FAILED, QByteArray()); }

 private:
  WebView& m_view;
};

bool IsAllowedPageRequest(const QUrl& request, const QUrl& page, QWebEngineUrlRequestInfo::ResourceType type) {
  // The document itself is the player's to choose (the page's navigations are its own).
  if (type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame) return true;
  const QString scheme = request.scheme();
  if (scheme == "data" || scheme == "qrc") return true;
  if (scheme == "file") {
    if (!page.isLocalFile()) return false;
    const QString folder = QDir::cleanPath(QFileInfo(page.toLocalFile()).absolutePath()) + '/';
    return QDir::cleanPath(request.toLocalFile()).startsWith(folder);
  }
  if (scheme != "http" && scheme != "https") return false;
  const QUrl tiles(QUrlQuery(page).queryItemValue("tiles", QUrl::FullyDecoded).remove('{').remove('}'));
  return tiles.isValid() && !tiles.host().isEmpty() && tiles.scheme() == scheme &&
         tiles.host().compare(request.host(), Qt::CaseInsensitive) == 0 &&
         tiles.port(scheme == "https" ? 443 : 80) == request.port(scheme == "https" ? 443 : 80);
}

void PrepareWebEngine() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  if (geteuid() != 0) return;
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (flags.contains("--no-sandbox")) return;
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags.isEmpty() ? flags : flags + ' ') + "--no-sandbox");
}

bool WebEngineCanRun() {
  // On an X display the engine composes through OpenGL (GLX or EGL) and ends the
  // process without it: the shared context PrepareWebEngine asked for is made there
  // whatever happens, and valid only where OpenGL is. Other platforms (offscreen)
  // compose in software.
  if (QGuiApplication::platformName() != "xcb") return true;
  const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
  return shared && shared->isValid();
}

WebView::WebView(QWidget* parent)
    : QWebEngineView(parent),
      m_page(*new WebPage(this)),
      m_channel(new QWebChannel(this)),
      m_failedCover(new FailedCover(this)) {
  setPage(&m_page);
  RestrictSettings(*m_page.settings());
  m_page.setUrlRequestInterceptor(new PageRequestFilter(&m_page));
  m_failedCover->hide();
  m_channel->registerObject("lumoExternal", new WebExternal(*this));
  m_page.setWebChannel(m_channel);
  QWebEngineScript external;
  external.setName("lumo-external");
  external.setInjectionPoint(QWebEngineScript::DocumentCreation);
  external.setWorldId(QWebEngineScript::MainWorld);
  external.setRunsOnSubFrames(false);
  external.setSourceCode(ExternalScript());
  m_page.scripts().insert(external);
  connect(&m_page, &QWebEnginePage::loadFinished, this, [this] { OnDocumentComplete(m_page.url()); });
  installEventFilter(this);
}

WebView::~WebView() {
  // The page answers what is still pending while it is destroyed, after this view.
  *m_alive = false;
}

void WebView::SendToOwner(unsigned message, const QByteArray& id) {
  SendMessage(m_owner, message, id.isNull() ? 0 : reinterpret_cast<WPARAM>(id.constData()), 0);
}

std::optional<QWebEnginePage::WebAction> WebView::ViewAction(const QKeyEvent& key) {
  if (!(key.modifiers() & Qt::ControlModifier)) return std::nullopt;
  switch (key.key()) {
    case Qt::Key_A:
      return QWebEnginePage::SelectAll;
    case Qt::Key_C:
      return QWebEnginePage::Copy;
    case Qt::Key_V:
      return QWebEnginePage::Paste;
    case Qt::Key_X:
      return QWebEnginePage::Cut;
    default:
      return std::nullopt;
  }
}

bool WebView::PreTranslateMessage(QKeyEvent* key) {
  if (key->type() != QEvent::KeyPress) return false;
  const std::optional<QWebEnginePage::WebAction> action = ViewAction(*key);
  if (!action) return false;
  m_page.triggerAction(*action);
  return true;
}

bool WebView::eventFilter(QObject* watched, QEvent* event) {
  // The keys reach the widget that draws the page (a child of the view); the view
  // looks at them first. Its own keys are no shortcut of the window either.
  if (event->type() == QEvent::ShortcutOverride && IsViewKey(*static_cast<QKeyEvent*>(event))) {
    event->accept();
    return true;
  }
  if (event->type() == QEvent::KeyPress && PreTranslateMessage(static_cast<QKeyEvent*>(event))) return true;
  return QWebEngineView::eventFilter(watched, event);
}

void WebView::childEvent(QChildEvent* event) {
  // Children come during construction too, before the view's own fields are set.
  if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
  QWebEngineView::childEvent(event);
}

void WebView::resizeEvent(QResizeEvent* event) {
  QWebEngineView::resizeEvent(event);
  m_failedCover->setGeometry(rect());
}

bool WebView::IsErrorPage(const QString& html) {
  static const QString tomcat = QStringLiteral("<HTML><HEAD><TITLE>Apache Tomcat/5.0.27 - Error report</TITLE>");
  static const QString browserTitles[] = {QString::fromUtf8("<TITLE>Internet Explorer 无法显示该网页</TITLE>"),
                                          QString::fromUtf8("<TITLE>导航已取消</TITLE>"),
                                          QString::fromUtf8("<TITLE>找不到服务器</TITLE>")};
  if (html.left(62) == tomcat.left(62)) return true;
  for (const QString& title : browserTitles)
    if (html.contains(title, Qt::CaseSensitive)) return true;
  return false;
}

void WebView::OnDocumentComplete(const QUrl&) {
  // The whole page as its document element's outer HTML, read in a world of the
  // view's own so that the page's scripts cannot change what is read.
  m_page.runJavaScript("document.documentElement ? document.documentElement.outerHTML : null",
                       QWebEngineScript::ApplicationWorld, [this, alive = m_alive](const QVariant& result) {
                         if (*alive) CheckDocument(result);  // else the page goes with its view
                       });
}

void WebView::CheckDocument(const QVariant& outerHtml) {
  const bool haveDocument = m_page.SetDocument(&outerHtml);
  if (haveDocument && IsErrorPage(*m_page.document)) {
    m_page.triggerAction(QWebEnginePage::Stop);
    m_loadFailed = 1;
    m_failedCover->setGeometry(rect());
    m_failedCover->raise();
    m_failedCover->show();
  } else {
    m_loadFailed = 0;
    m_failedCover->hide();
  }
  update();
  emit documentChecked();
}

#include "web_view.moc"
