#pragma once

// A cell of the video window grid: either a container that arranges child cells by
// fractions of its own size and paints their frames, or a leaf that holds one video
// surface and paints a title line under it. GUI thread, except SetTitle.

#include <QFont>
#include <QWidget>
#include <mutex>
#include <string>
#include <vector>

#include "mainwnd/widget_window.h"

class CPanel;
class CVideoWnd;

class CPanelWnd : public QWidget, public CWindowOwner {
  Q_OBJECT

 public:
  static constexpr int kTitleHeight = 13;  // the title strip under a leaf's surface
  static constexpr int kFrameWidth = 2;    // the frame a container paints round each child

  // A visible child of parentWidget with an empty rectangle, its control id as object name.
  CPanelWnd(CPanel* owner, CPanelWnd* parent, QWidget* parentWidget, const QString& name);
  ~CPanelWnd() override;

  // The square layouts: count < 1 counts as 1; 1 on a cell that is not the root makes
  // it a leaf; 2..4, 5..9 and 10..16 give 2 x 2, 3 x 3 and 4 x 4; above 16 nothing
  // changes. Clears the full view.
  void SetSplit(int count);
  // One large window and seven small ones; an existing full view stays.
  void SetSplitEight();
  // Places the children (container) or the surface (leaf) in a client area of W x H.
  void Layout(int width, int height);
  // Repaints the frames of this cell and of every cell below it at once.
  void RedrawFrames();
  // Replaces the title line (any thread). A non-empty title repaints the title strip,
  // an empty one the whole cell.
  void SetTitle(const std::string& text);
  std::string Title() const;
  // The full-view cycle for child: the child fills this cell, then the grid fills the
  // main window, then everything returns. True while a full view is in force.
  bool ToggleFullView(CPanelWnd* child);
  // The cell under a screen point: a leaf, the full-view child of a container, or null.
  CPanelWnd* FindAt(const QPoint& screenPoint);
  // The child's place inside this cell, in pixels of the current client size.
  QRect FractionRect(const CPanelWnd* child) const;

  HWND Handle() { return &m_window; }
  bool IsLeaf() const { return surface != nullptr; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The fields the grid and the main window work with.
  CPanel* owner;
  CPanelWnd* parent;
  CVideoWnd* surface = nullptr;         // non-null makes the cell a leaf
  std::vector<CPanelWnd*> children;     // the cells laid out here, in window order
  std::vector<CPanelWnd*> pool;         // the sixteen cells made at the first split
  float fracLeft = 0, fracRight = 1, fracTop = 0, fracBottom = 1;
  CPanelWnd* fullViewChild = nullptr;   // shown alone over the whole cell; null = normal
  int32_t fullViewStage = 0;            // counts nested full views
  bool fillsMainWindow = false;         // the grid has been enlarged over the main window
  int32_t value = -1;                   // the window's value; -1 = free

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void CreatePool();
  // Makes the children exactly the first `count` cells of the pool not yet placed;
  // extras get an empty rectangle, are hidden and dropped (they stay in the pool).
  void TakeChildren(size_t count);
  void DropChild(CPanelWnd* child);
  void RelayoutNow();
  void PaintFrames(class QPainter& painter);
  QRegion FrameRegion() const;

  CWidgetWindow m_window{this, this};
  mutable std::mutex m_titleLock;  // guards m_title; the setter may run on any thread
  std::string m_title;
  QFont m_titleFont;
};
