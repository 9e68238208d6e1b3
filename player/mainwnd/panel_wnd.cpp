/*
 * Arranges video cells as a tree: a cell with a surface is a leaf, one without is a container. A
 * split picks children from the pool and stores their places as fractions; Layout turns these into
 * pixels and works down the tree, again after each resize. The container paints the frames round
 * its children, so layout, painting and hit testing must all truncate the fractions in the same
 * way. Selection, colours and the enlargement over the main window go through the owner.
 */
#include "mainwnd/panel_wnd.h"

#include <QPainter>
#include <QPaintEvent>
#include <QThread>
#include <algorithm>

#include "mainwnd/panel.h"
#include "mainwnd/video_wnd.h"

namespace {

// Fractions become pixels by a float product, truncated.
int Scale(float fraction, int size) { return static_cast<int>(fraction * static_cast<float>(size)); }

struct EightPlace {
  float left, right, top, bottom;
};
// In window order: the large cell covers three quarters each way, then the small ones run down the
// right edge and back along the bottom from right to left, so window 4 is the bottom right corner.
constexpr EightPlace kEightLayout[8] = {
    {0, 0.75f, 0, 0.75f},     {0.75f, 1, 0, 0.25f},     {0.75f, 1, 0.25f, 0.5f}, {0.75f, 1, 0.5f, 0.75f},
    {0.75f, 1, 0.75f, 1},     {0.5f, 0.75f, 0.75f, 1},  {0.25f, 0.5f, 0.75f, 1}, {0, 0.25f, 0.75f, 1},
};

}  // namespace

CPanelWnd::CPanelWnd(CPanel* owner_, CPanelWnd* parent_, QWidget* parentWidget, const QString& name)
    : QWidget(parentWidget), owner(owner_), parent(parent_) {
  setObjectName(name);
  setAttribute(Qt::WA_OpaquePaintEvent);  // the background is never erased
  m_titleFont.setFamily(QString::fromUtf8("宋体"));
  m_titleFont.setPixelSize(12);
  m_titleFont.setWeight(QFont::Normal);
  m_titleFont.setStyleHint(QFont::SansSerif);
  setGeometry(0, 0, 0, 0);
  show();
}

CPanelWnd::~CPanelWnd() {
  m_window.MarkDestroyed();
  delete surface;
  surface = nullptr;
  // Pool cells last first; each leaves the lists before it goes, so that the
  // notifications of its surface see a consistent grid.
  while (!pool.empty()) {
    // The cells are child widgets, so the QWidget destructor would delete them too, but only after
    // this class's own members, the lists included, had gone.
    CPanelWnd* cell = pool.back();
    pool.pop_back();
    children.erase(std::remove(children.begin(), children.end(), cell), children.end());
    if (fullViewChild == cell) fullViewChild = nullptr;
    delete cell;
  }
  fullViewChild = nullptr;
}

LRESULT CPanelWnd::WindowProc(UINT, WPARAM, LPARAM) { return 0; }

// SetSplit(1) makes each new cell a leaf, since it has a parent, so all sixteen surfaces exist
// even when four are shown. That path returns before CreatePool, which ends the recursion.
void CPanelWnd::CreatePool() {
  for (int i = 0; i < kPanelPoolSize; ++i) {
    auto* cell = new CPanelWnd(owner, this, this, "gridCell");
    pool.push_back(cell);
    cell->SetSplit(1);
  }
}

// The value and title of the cell stay, and the caller takes it out of children.
void CPanelWnd::DropChild(CPanelWnd* child) {
  child->setGeometry(0, 0, 0, 0);
  child->hide();
  if (child->surface) {
    child->surface->Place(QRect());
    child->surface->hide();
  }
  if (fullViewChild == child) fullViewChild = nullptr;
}

// Cells already placed keep their order. Going from 4 to 9 appends five more from the pool; going
// back drops the last five, last first.
void CPanelWnd::TakeChildren(size_t count) {
  for (CPanelWnd* cell : pool) {
    if (children.size() >= count) break;
    if (std::find(children.begin(), children.end(), cell) == children.end()) children.push_back(cell);
  }
  while (children.size() > count) {
    DropChild(children.back());
    children.pop_back();
  }
}

void CPanelWnd::RelayoutNow() {
  // Without an area there is nothing to place; the resize event that brings one runs Layout.
  if (width() > 0 && height() > 0) {
    Layout(width(), height());
    update();
  }
}

void CPanelWnd::SetSplit(int count) {
  fullViewChild = nullptr;
  if (count < 1) count = 1;
  // The root has no parent and goes on to the 1 x 1 square below, so it stays a container with a
  // single child.
  if (count == 1 && parent) {
    while (!children.empty()) {
      DropChild(children.back());
      children.pop_back();
    }
    if (!surface) new CVideoWnd(this);  // sets surface
    RelayoutNow();
    return;
  }
  const int columns = count == 1 ? 1 : count <= 4 ? 2 : count <= 9 ? 3 : count <= 16 ? 4 : 0;
  if (columns == 0) return;
  const int rows = columns;
  // The surface must go before the relayout, because Layout treats a cell that has one as a leaf
  // and ignores its children.
  delete surface;
  surface = nullptr;
  if (pool.empty() && children.empty()) CreatePool();
  TakeChildren(static_cast<size_t>(columns * rows));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      CPanelWnd* child = children[static_cast<size_t>(r * columns + c)];
      // A right edge is the same quotient as the next left edge, so neighbours meet: in a cell 100
      // pixels wide, the middle of three columns runs from 33 to 66.
      child->fracLeft = static_cast<float>(c) / static_cast<float>(columns);
      child->fracRight = static_cast<float>(c + 1) / static_cast<float>(columns);
      child->fracTop = static_cast<float>(r) / static_cast<float>(rows);
      child->fracBottom = static_cast<float>(r + 1) / static_cast<float>(rows);
      child->show();
    }
  RelayoutNow();
}

// TakeChildren clears the full view only if it drops that very cell; otherwise RelayoutNow lays
// out the full view again.
void CPanelWnd::SetSplitEight() {
  delete surface;
  surface = nullptr;
  if (pool.empty()) CreatePool();
  TakeChildren(8);
  for (size_t i = 0; i < 8; ++i) {
    children[i]->fracLeft = kEightLayout[i].left;
    children[i]->fracRight = kEightLayout[i].right;
    children[i]->fracTop = kEightLayout[i].top;
    children[i]->fracBottom = kEightLayout[i].bottom;
  }
  RelayoutNow();
}

// The size is the difference of two truncated edges, not a truncated size, so no pixel is lost:
// 101 pixels in two columns give 50 and 51.
QRect CPanelWnd::FractionRect(const CPanelWnd* child) const {
  const int left = Scale(child->fracLeft, width()), top = Scale(child->fracTop, height());
  return QRect(left, top, Scale(child->fracRight, width()) - left, Scale(child->fracBottom, height()) - top);
}

void CPanelWnd::Layout(int width, int height) {
  if (surface) {
    surface->Place(QRect(0, 0, width, height - kTitleHeight));
    surface->show();
    return;
  }
  if (fullViewChild) {
    for (CPanelWnd* child : children) {
      if (child == fullViewChild) continue;
      child->hide();
    }
    // The full-view child gets the whole cell without a margin, as no frame is painted then.
    fullViewChild->setGeometry(0, 0, width, height);
    fullViewChild->Layout(width, height);
    fullViewChild->show();
    return;
  }
  for (CPanelWnd* child : children) {
    const int left = Scale(child->fracLeft, width), top = Scale(child->fracTop, height);
    const int right = Scale(child->fracRight, width), bottom = Scale(child->fracBottom, height);
    // A group with several windows takes its whole place, since it paints frames of its own. Any
    // other child leaves 2 pixels on each side for the frame painted here: a place 100 wide gives
    // a child 96 wide.
    if (!child->surface && child->children.size() > 1) {
      child->setGeometry(left, top, right - left, bottom - top);
    } else {
      const int x = left + kFrameWidth, y = top + kFrameWidth;
      child->setGeometry(x, y, std::max(right - x - kFrameWidth, 0), std::max(bottom - y - kFrameWidth, 0));
    }
    // Called directly because setGeometry brings no resize event when the size is unchanged,
    // though the split below may have changed.
    child->Layout(child->width(), child->height());
    child->update();
    child->show();
  }
}

void CPanelWnd::resizeEvent(QResizeEvent*) { Layout(width(), height()); }

QRegion CPanelWnd::FrameRegion() const {
  QRegion region;
  for (const CPanelWnd* child : children) {
    const QRect place = FractionRect(child);
    region += QRegion(place).subtracted(QRegion(place.adjusted(kFrameWidth, kFrameWidth, -kFrameWidth, -kFrameWidth)));
  }
  return region;
}

// Only a direct child can match the selection. When the selected window lies inside a group, that
// group paints the selected colour and the frame at this level keeps the ordinary one.
void CPanelWnd::PaintFrames(QPainter& painter) {
  const CPanelWnd* selected = owner->Selected();
  for (const CPanelWnd* child : children) {
    const QRect place = FractionRect(child);
    const QColor colour = ToQColor(child == selected ? owner->SelectedBorderColor() : owner->BorderColor());
    const int w = place.width(), h = place.height();
    painter.fillRect(QRect(place.left(), place.top(), w, kFrameWidth), colour);                        // top
    painter.fillRect(QRect(place.left(), place.top() + h - kFrameWidth, w, kFrameWidth), colour);      // bottom
    painter.fillRect(QRect(place.left(), place.top(), kFrameWidth, h), colour);                        // left
    painter.fillRect(QRect(place.left() + w - kFrameWidth, place.top(), kFrameWidth, h), colour);      // right
  }
}

void CPanelWnd::RedrawFrames() {
  if (!surface && !fullViewChild) update(FrameRegion());
  for (CPanelWnd* child : children) child->RedrawFrames();
}

void CPanelWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (surface) {
    const QRect strip(0, height() - kTitleHeight, width(), kTitleHeight);
    painter.fillRect(strip, ToQColor(owner->TitleBackColor()));
    std::lock_guard<std::mutex> guard(m_titleLock);
    if (!m_title.empty()) {
      painter.setPen(ToQColor(owner->TitleTextColor()));
      painter.setFont(m_titleFont);
      painter.drawText(strip, Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(m_title));
    }
    return;
  }
  if (!fullViewChild) PaintFrames(painter);
}

// The text is stored at once, but the repaint runs on the GUI thread, where the size can be read.
// Queued with this cell as its context, it is dropped if the cell is destroyed first.
void CPanelWnd::SetTitle(const std::string& text) {
  {
    std::lock_guard<std::mutex> guard(m_titleLock);
    m_title = text;
  }
  const bool wholeCell = text.empty();
  auto repaint = [this, wholeCell] {
    if (wholeCell)
      update();
    else
      update(QRect(0, height() - kTitleHeight, width(), kTitleHeight));
  };
  if (QThread::currentThread() == thread())
    repaint();
  else
    QMetaObject::invokeMethod(this, repaint, Qt::QueuedConnection);
}

std::string CPanelWnd::Title() const {
  std::lock_guard<std::mutex> guard(m_titleLock);
  return m_title;
}

// In the root, three calls for the same child make a cycle: the first shows it alone, the second
// fills the host, the third undoes both and returns false. In a cell with siblings the third call
// steps the parent's own cycle instead and keeps the child enlarged; once the parent reports its
// cycle over, fullViewStage turns odd and the next third step ends the full view here.
bool CPanelWnd::ToggleFullView(CPanelWnd* child) {
  if (fullViewChild != child) {
    fullViewChild = child;
    owner->SelectCell(child);
    fullViewStage = 0;
    Layout(width(), height());
    update();
    return true;
  }
  if (!fillsMainWindow) {
    fillsMainWindow = true;
    owner->FillHost(true);
    return true;
  }
  owner->FillHost(false);
  fillsMainWindow = false;
  if (parent && parent->children.size() > 1 && (fullViewStage & 1) == 0) {
    if (!parent->ToggleFullView(this)) ++fullViewStage;
  } else {
    fullViewChild = nullptr;
  }
  Layout(width(), height());
  update();
  return fullViewChild != nullptr;
}

CPanelWnd* CPanelWnd::FindAt(const QPoint& screenPoint) {
  // Only the root checks its own bounds. Deeper cells were picked by their parent through
  // FractionRect, so a leaf answers without a test, even for a point on its frame.
  if (!parent && !QRect(mapToGlobal(QPoint(0, 0)), size()).contains(screenPoint)) return nullptr;
  if (surface) return this;
  // The search stops here, even when the enlarged child is a group with windows of its own.
  if (fullViewChild) return fullViewChild;
  const QPoint local = mapFromGlobal(screenPoint);
  for (CPanelWnd* child : children) {
    // A child's place includes the frame painted round it.
    if (!FractionRect(child).contains(local)) continue;
    if (CPanelWnd* hit = child->FindAt(screenPoint)) return hit;
  }
  return nullptr;
}
