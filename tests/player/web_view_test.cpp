// The map view on its own, offscreen: the error-page rules on real loads and on
// texts, the grey of a failed page, the view's own editing keys and the keys it
// passes on to the page, and every method of window.external reaching the owner
// with its message and id.

#include "extra/web_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <utility>
#include <vector>

#include "mainwnd/map_view_messages.h"
#include "mainwnd/widget_window.h"
#include "player_test_main.h"

namespace {

// The view's owner: keeps every message it is sent, with the id text.
class MessageOwner : public CWindowOwner {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The id arrives as a pointer to UTF-8 text in wParam, or as null for a message that has none.
    // It is turned into a QString at once, so the record does not depend on how long the sender
    // keeps its buffer. A null pointer gives an empty QString, which is what the scripting test
    // expects for the map's load messages.
    received.push_back(
        {message, wParam ? QString::fromUtf8(reinterpret_cast<const char*>(wParam)) : QString(), lParam});
    return 0;
  }
  struct Message {
    UINT message;
    QString id;
    LPARAM lParam;
  };
  std::vector<Message> received;
};

// An upper bound, not a delay: each wait ends as soon as its condition holds.
constexpr int kLoadTimeoutMs = 30000;

}  // namespace

// Qt Test runs init() and cleanup() around every test function and every data row, so each gets a
// view of its own, while the owner objects live for the whole run.
class WebViewTest : public QObject {
  Q_OBJECT

 private:
  // Loads html into a fresh view and waits until the view has checked it.
  void Load(const QString& html) {
    // The spy is attached before setHtml() so that the signal cannot be missed. wait() only
    // notices an emission that comes while it waits, and the count covers one that came before.
    QSignalSpy checked(m_view.get(), &WebView::documentChecked);
    m_view->setHtml(html, QUrl("file:///lumo-test/"));
    QVERIFY(checked.wait(kLoadTimeoutMs) || checked.count() > 0);
  }
  // runJavaScript() answers later through its callback, so the event loop has to turn until done
  // is set. A script that gives no answer in time yields an invalid QVariant, whose text is empty.
  QVariant Script(const QString& code) {
    QVariant result;
    bool done = false;
    m_view->Page().runJavaScript(code, [&](const QVariant& value) {
      result = value;
      done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, kLoadTimeoutMs)) return QVariant();
    return result;
  }

  QWidget m_ownerWidget;
  MessageOwner m_owner;
  // Holds the addresses of the two members above, so it has to be declared after them: members are
  // built in order of declaration and destroyed in reverse.
  CWidgetWindow m_ownerWindow{&m_ownerWidget, &m_owner};
  std::unique_ptr<WebView> m_view;

 private slots:
  void init() {
    m_view = std::make_unique<WebView>();
    m_view->SetOwner(&m_ownerWindow);
    m_view->resize(320, 240);
    m_view->show();
    // Cleared last, so that nothing sent while the view was being set up is counted by the test.
    m_owner.received.clear();
  }
  void cleanup() { m_view.reset(); }

  void ErrorPageRules_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("error");
    QTest::newRow("tomcat") << "<HTML><HEAD><TITLE>Apache Tomcat/5.0.27 - Error report</TITLE></HEAD></HTML>" << true;
    QTest::newRow("tomcat lower case") << "<html><head><title>apache tomcat/5.0.27 - error report</title>" << false;
    QTest::newRow("tomcat heading in lower case")
        << "<HTML><HEAD><TITLE>apache tomcat/5.0.27 - error report</TITLE></HEAD></HTML>" << false;
    // Differs from the first row by the single space after the HTML tag, and that is enough to
    // make it no error page.
    QTest::newRow("tomcat not at the start")
        << "<HTML> <HEAD><TITLE>Apache Tomcat/5.0.27 - Error report</TITLE></HEAD></HTML>" << false;
    QTest::newRow("cannot show") << QString::fromUtf8("<HTML><HEAD><TITLE>Internet Explorer 无法显示该网页</TITLE>")
                                 << true;
    QTest::newRow("cannot show, lower case")
        << QString::fromUtf8("<HTML><HEAD><TITLE>internet explorer 无法显示该网页</TITLE>") << false;
    // Here the title comes after the body and still counts, so this rule, unlike the Tomcat one,
    // is not tied to the start of the text.
    QTest::newRow("cancelled") << QString::fromUtf8("<HTML><BODY>x</BODY><TITLE>导航已取消</TITLE>") << true;
    QTest::newRow("no server") << QString::fromUtf8("<HTML><HEAD><TITLE>找不到服务器</TITLE></HEAD>") << true;
    QTest::newRow("lower-case tag") << QString::fromUtf8("<HTML><HEAD><title>找不到服务器</title></HEAD>") << false;
    QTest::newRow("map page") << "<HTML><HEAD><TITLE>Lumo map</TITLE></HEAD></HTML>" << false;
  }
  void ErrorPageRules() {
    QFETCH(QString, html);
    QFETCH(bool, error);
    QCOMPARE(WebView::IsErrorPage(html), error);
  }

  // The page reaches its own folder and its tile server, nothing else.
  void PageRequests_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("allowed");
    // The enum values travel through the table as int, and the test casts them back; QFETCH needs
    // the very type that the column was declared with.
    const int script = QWebEngineUrlRequestInfo::ResourceTypeScript, image = QWebEngineUrlRequestInfo::ResourceTypeImage;
    QTest::newRow("own script") << "file:///opt/lumo/map/leaflet/leaflet.js" << script << true;
    QTest::newRow("own image") << "file:///opt/lumo/map/leaflet/images/marker.png" << image << true;
    // The path begins with the same characters as the page's folder, so a comparison of bare text
    // without the closing slash would let it in.
    QTest::newRow("a file beside the folder") << "file:///opt/lumo/mapx/a.js" << script << false;
    // The text begins with the page's folder, but three steps up from /opt/lumo/map reach the
    // root, and the path resolves to /etc/passwd.
    QTest::newRow("out by dots") << "file:///opt/lumo/map/../../../etc/passwd" << image << false;
    QTest::newRow("the user's files") << "file:///home/user/.config/lumo/config.ini" << script << false;
    QTest::newRow("a tile") << "https://tiles.example.org/3/4/5.png" << image << true;
    // Host names ignore case, so this is the same server as in the row above.
    QTest::newRow("a tile, case") << "https://TILES.example.org/3/4/5.png" << image << true;
    QTest::newRow("another host") << "https://evil.example.org/x.png" << image << false;
    // Scheme and port belong to the match as well as the host: this row and the next name the
    // right host and are still refused.
    QTest::newRow("tile host, plain http") << "http://tiles.example.org/3/4/5.png" << image << false;
    QTest::newRow("tile host, other port") << "https://tiles.example.org:8443/3/4/5.png" << image << false;
    QTest::newRow("a data picture") << "data:image/png;base64,AAAA" << image << true;
    QTest::newRow("the web channel") << "qrc:///qtwebchannel/qwebchannel.js" << script << true;
    QTest::newRow("ftp") << "ftp://tiles.example.org/x" << image << false;
  }
  void PageRequests() {
    QFETCH(QString, request);
    QFETCH(int, type);
    QFETCH(bool, allowed);
    // The page's own address carries both permissions: its path gives the local folder and its
    // tiles query gives the server. The template is percent-encoded so that its reserved
    // characters and braces survive as one query value.
    QUrl page = QUrl::fromLocalFile("/opt/lumo/map/index.html");
    page.setQuery("tiles=" + QUrl::toPercentEncoding("https://tiles.example.org/{z}/{x}/{y}.png"));
    QCOMPARE(IsAllowedPageRequest(QUrl(request), page, static_cast<QWebEngineUrlRequestInfo::ResourceType>(type)),
             allowed);
    // Without a tile server no host is reachable.
    if (QUrl(request).scheme().startsWith("http"))
      QVERIFY(!IsAllowedPageRequest(QUrl(request), QUrl::fromLocalFile("/opt/lumo/map/index.html"),
                                    static_cast<QWebEngineUrlRequestInfo::ResourceType>(type)));
  }

  // The rewriting works on text and not on a parsed tree: the "<b" inside the title is raised too,
  // although it opens no element. Attributes, their values, plain text and comments stay as they
  // were.
  void TagNamesAsTheOldSerializerWroteThem() {
    QCOMPARE(UpperCaseTagNames("<html><head><title>a <b</title></head><p class=\"x\">t</p><!-- c -->"),
             QString("<HTML><HEAD><TITLE>a <B</TITLE></HEAD><P class=\"x\">t</P><!-- c -->"));
  }

  // Real loads: the page's own HTML as the browser holds it decides.
  void LoadedErrorPagesShowGrey_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("failed");
    QTest::newRow("tomcat") << "<html><head><title>Apache Tomcat/5.0.27 - Error report</title></head>"
                               "<body style='background:#fff'>Error</body></html>"
                            << 1;
    // Only tag names are raised before the check, so a title in lower case stays that way and does
    // not match the case-sensitive rule.
    QTest::newRow("tomcat in lower case") << "<html><head><title>apache tomcat/5.0.27 - error report</title></head>"
                                             "<body style='background:#fff'>Error</body></html>"
                                          << 0;
    QTest::newRow("no server") << QString::fromUtf8(
                                      "<html><head><title>找不到服务器</title></head>"
                                      "<body style='background:#fff'>x</body></html>")
                               << 1;
    QTest::newRow("cancelled") << QString::fromUtf8(
                                      "<html><head><title>导航已取消</title></head>"
                                      "<body style='background:#fff'>x</body></html>")
                               << 1;
    QTest::newRow("cannot show") << QString::fromUtf8(
                                        "<html><head><title>Internet Explorer 无法显示该网页</title>"
                                        "</head><body style='background:#fff'>x</body></html>")
                                 << 1;
    QTest::newRow("ordinary") << "<html><head><title>Fine</title></head><body style='background:#fff'>x</body></html>"
                              << 0;
  }
  void LoadedErrorPagesShowGrey() {
    QFETCH(QString, html);
    QFETCH(int, failed);
    Load(html);
    QCOMPARE(m_view->LoadFailed(), failed);
    QVERIFY(m_view->Page().document.has_value());
    QVERIFY(m_view->Page().document->startsWith("<HTML><HEAD><TITLE>"));
    const QImage shown = m_view->grab().toImage();
    // The pages paint themselves white, so a centre pixel of 188, 188, 188 can only come from the
    // view's own grey.
    const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    if (failed)
      QCOMPARE(centre, QColor(188, 188, 188));
    else
      QVERIFY(centre != QColor(188, 188, 188));
  }

  // Covers the three inputs of SetDocument(): no variant at all, a variant without a value, and
  // one with text. Both failures set their own lastError, and the document is still empty after
  // them; the text is stored with its tag names raised.
  void DocumentErrors() {
    WebPage page;
    QVERIFY(!page.SetDocument(nullptr));
    QCOMPARE(page.lastError, QString("JSCall Error:\nNULL pointer"));
    const QVariant none;
    QVERIFY(!page.SetDocument(&none));
    QCOMPARE(page.lastError, QString("JSCall Error:\nFailed to get HTML document COM object"));
    QVERIFY(!page.document.has_value());
    const QVariant html(QString("<html></html>"));
    QVERIFY(page.SetDocument(&html));
    QCOMPARE(*page.document, QString("<HTML></HTML>"));
  }

  void TheViewsOwnKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("action");  // -1: passed on
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("Ctrl+A") << int(Qt::Key_A) << ctrl << int(QWebEnginePage::SelectAll);
    QTest::newRow("Ctrl+C") << int(Qt::Key_C) << ctrl << int(QWebEnginePage::Copy);
    QTest::newRow("Ctrl+V") << int(Qt::Key_V) << ctrl << int(QWebEnginePage::Paste);
    QTest::newRow("Ctrl+X") << int(Qt::Key_X) << ctrl << int(QWebEnginePage::Cut);
    // Shift does not take the shortcut away from the view, whereas the rows below show that the
    // letter without Ctrl does.
    QTest::newRow("Ctrl+Shift+C") << int(Qt::Key_C) << int(ctrl | Qt::ShiftModifier) << int(QWebEnginePage::Copy);
    QTest::newRow("Ctrl+B") << int(Qt::Key_B) << ctrl << -1;
    QTest::newRow("C") << int(Qt::Key_C) << 0 << -1;
    QTest::newRow("Alt+C") << int(Qt::Key_C) << int(Qt::AltModifier) << -1;
  }
  void TheViewsOwnKeys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, action);
    const QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
    const std::optional<QWebEnginePage::WebAction> found = WebView::ViewAction(press);
    // An empty optional becomes -1, so that the table can hold the expected result as a plain int.
    QCOMPARE(found ? int(*found) : -1, action);
  }

  // Ctrl+C copies the selection and the page never sees the key; Ctrl+B reaches it.
  void ViewKeysAndPassedKeys() {
    // The page notes each keydown that reaches it in window.keys, which is how the test tells a
    // passed key from one the view kept.
    Load(
        "<html><body><p id='t'>Copy me</p><script>window.keys = [];"
        "document.addEventListener('keydown', function (e) { window.keys.push(e.key); });</script></body></html>");
    // Key events have to go to the widget that takes the input for the view, which is its focus
    // proxy.
    QWidget* content = m_view->focusProxy();
    QVERIFY(content);
    content->setFocus();
    // Emptied first, so that text left from earlier cannot pass for the copied selection.
    QGuiApplication::clipboard()->clear();
    Script("getSelection().selectAllChildren(document.getElementById('t'))");

    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
    QVERIFY(WebView::IsViewKey(copy));
    QKeyEvent bold(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier, "b");
    QVERIFY(!m_view->PreTranslateMessage(&bold));
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "c");
    QVERIFY(!m_view->PreTranslateMessage(&plain));

    QTest::keyClick(content, Qt::Key_C, Qt::ControlModifier);
    // Copying is finished by the browser some time after the key press, so the clipboard is
    // polled.
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text().trimmed(), QString("Copy me"), kLoadTimeoutMs);
    QTest::keyClick(content, Qt::Key_B, Qt::ControlModifier);
    // QTest presses Control itself before the letter, so b is preceded by another entry, as in
    // "Control,b". Ctrl+B is sent after Ctrl+C: once b has arrived, a missing c means that it was
    // kept back and not merely late.
    QTRY_VERIFY_WITH_TIMEOUT(Script("window.keys.join(',')").toString().endsWith(",b"), kLoadTimeoutMs);
    QVERIFY(!Script("window.keys.join(',')").toString().split(',').contains("c"));  // the view's own key
  }

  void ScriptingMethodsReachTheOwner() {
    Load(
        "<html><body><script>"
        "window.external.DeviceMarker_Click('UNIT-7');"
        "window.external.BMap_MarkerClick('UNIT-8', 3, 1.5, 2.5);"
        "window.external.BMap_Loaded();"
        "window.external.Map_Loaded();"
        "window.external.Map_LoadFailed();"
        "</script></body></html>");
    // The calls reach the owner asynchronously, possibly after Load() has returned. Waiting for
    // exactly five records also makes the indexing in the loop below valid.
    QTRY_COMPARE_WITH_TIMEOUT(m_owner.received.size(), size_t{5}, kLoadTimeoutMs);
    // Five methods map to three messages: both marker clicks share one and so do both loaded
    // calls. The further arguments of the second click (3, 1.5, 2.5) are not passed on, and lParam
    // is 0 throughout.
    const std::pair<UINT, QString> expected[] = {{WM_MAP_MARKER_CLICK, "UNIT-7"},
                                                 {WM_MAP_MARKER_CLICK, "UNIT-8"},
                                                 {WM_MAP_LOADED, QString()},
                                                 {WM_MAP_LOADED, QString()},
                                                 {WM_MAP_LOAD_FAILED, QString()}};
    for (size_t i = 0; i < std::size(expected); ++i) {
      QCOMPARE(m_owner.received[i].message, expected[i].first);
      QCOMPARE(m_owner.received[i].id, expected[i].second);
      QCOMPARE(m_owner.received[i].lParam, LPARAM{0});
    }
    // The numbers are pinned as literals, so that renumbering a message fails here even though the
    // comparisons above would still agree.
    QCOMPARE(WM_MAP_LOAD_FAILED, 0x465u);
    QCOMPARE(WM_MAP_MARKER_CLICK, 0x467u);
    QCOMPARE(WM_MAP_LOADED, 0x468u);
  }
};

LUMO_PLAYER_TEST_MAIN(WebViewTest)
#include "web_view_test.moc"
