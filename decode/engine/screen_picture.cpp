#include "engine/screen_picture.h"

void ScreenPicture::Start(HWND window) {
  m_window = window;
  m_rendererWidth = m_rendererHeight = 0;
  m_drawnSerial = 0;
  m_drawnClientWidth = m_drawnClientHeight = -1;
}

void ScreenPicture::Release() {
  std::shared_ptr<const CDecodedPicture> dropped;  // freed outside the lock
  {
    std::lock_guard<std::mutex> guard(m_lock);
    dropped.swap(m_current);
  }
  m_renderer.Release();
  m_rendererWidth = m_rendererHeight = 0;
  m_window = nullptr;
}

uint64_t ScreenPicture::Store(std::shared_ptr<const CDecodedPicture> picture, uint64_t pts) {
  if (!picture) return 0;
  std::shared_ptr<const CDecodedPicture> previous;  // freed outside the lock
  std::lock_guard<std::mutex> guard(m_lock);
  m_currentPts = pts;
  previous.swap(m_current);
  m_current = std::move(picture);
  return ++m_serial;
}

std::shared_ptr<const CDecodedPicture> ScreenPicture::Current() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_current;
}

bool ScreenPicture::CurrentPts(uint64_t* pts) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_current) return false;
  *pts = m_currentPts;
  return true;
}

bool ScreenPicture::WindowSizeChanged() {
  RECT client{};
  if (!GetClientRect(m_window, &client)) return false;
  const int clientWidth = client.right - client.left, clientHeight = client.bottom - client.top;
  const unsigned viewRevision = m_window->View().revision;
  if (clientWidth == m_drawnClientWidth && clientHeight == m_drawnClientHeight && viewRevision == m_drawnViewRevision)
    return false;
  m_drawnClientWidth = clientWidth;
  m_drawnClientHeight = clientHeight;
  m_drawnViewRevision = viewRevision;
  return true;
}

std::shared_ptr<const CDecodedPicture> ScreenPicture::PictureToDraw() {
  const bool resized = WindowSizeChanged();
  std::lock_guard<std::mutex> guard(m_lock);
  // An unchanged picture in an unchanged window is on screen already.
  if (!m_current || (!resized && m_serial == m_drawnSerial)) return nullptr;
  m_drawnSerial = m_serial;
  return m_current;
}

void ScreenPicture::Redraw() {
  if (const std::shared_ptr<const CDecodedPicture> picture = PictureToDraw()) Draw(*picture);
}

void ScreenPicture::ShowAndStore(std::shared_ptr<const CDecodedPicture> picture, uint64_t pts) {
  if (picture) Draw(*picture);
  m_drawnSerial = Store(std::move(picture), pts);
  WindowSizeChanged();
}

bool ScreenPicture::SetUpRendererFor(int pictureWidth, int pictureHeight) {
  if (pictureWidth != m_rendererWidth || pictureHeight != m_rendererHeight) {
    // A failed set-up is tried again with the next picture of another size only.
    m_renderer.Setup(m_window, pictureWidth, pictureHeight);
    m_rendererWidth = pictureWidth;
    m_rendererHeight = pictureHeight;
  }
  return m_renderer.IsReady();
}

void ScreenPicture::Draw(const CDecodedPicture& picture) {
  if (SetUpRendererFor(picture.Width(), picture.Height())) m_renderer.Draw(picture.View());
}
