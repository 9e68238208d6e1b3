#include "mainwnd/panel.h"

#include <QWidget>
#include <algorithm>

#include "mainwnd/panel_wnd.h"
#include "mainwnd/video_wnd.h"
#include "mainwnd/widget_window.h"

CPanel::CPanel() = default;

CPanel::~CPanel() {
  m_selected = nullptr;
  delete m_root.data();
}

CPanelWnd* CPanel::Root() const { return m_root.data(); }

// The panel must have been made with new, and no pointer to it may be used afterwards.
void CPanel::Destroy() { delete this; }

int CPanel::Create(const QRect& rect, HWND parentWindow) {
  CWidgetWindow* parent = CWidgetWindow::Of(parentWindow);
  if (!parent || m_root) return -1;
  m_root = new CPanelWnd(this, nullptr, parent->Widget(), "gridRoot");
  m_root->setGeometry(rect);
  m_root->show();
  SetSplit(1);
  return 0;
}

HWND CPanel::GetWindowHandle() { return m_root ? m_root->Handle() : nullptr; }

int CPanel::SetNotifyWindow(HWND window) {
  m_notifyWnd = window;
  return 0;
}

int CPanel::SetNotifyMessage(UINT message) {
  m_notifyMsg = message;
  return 0;
}

void* CPanel::SetNotifyCallback(PanelNotifyCallback callback, void* user) {
  m_notifyCallback = callback;
  m_notifyUser = user;
  return user;
}

void CPanel::SetSplit(int count) {
  if (!m_root) return;
  if (count == 8)
    m_root->SetSplitEight();
  else
    m_root->SetSplit(count);
}

int CPanel::GetGroupCount() {
  if (!m_root) return 0;
  return m_root->surface ? 1 : static_cast<int>(m_root->children.size());
}

CPanelWnd* CPanel::Group(int group) const {
  if (!m_root || group < 0 || group >= static_cast<int>(m_root->children.size())) return nullptr;
  return m_root->children[static_cast<size_t>(group)];
}

int CPanel::SetGroupSplit(int group, int count) {
  CPanelWnd* cell = Group(group);
  if (!cell) return -1;
  cell->SetSplit(count);
  return 0;
}

int CPanel::GetGroupWindowCount(int group) {
  const CPanelWnd* cell = Group(group);
  if (!cell) return 0;
  return cell->surface ? 1 : static_cast<int>(cell->children.size());
}

bool CPanel::IsGroupSplit(int group) { return GetGroupWindowCount(group) > 1; }

int CPanel::GetWindowCount() {
  int count = 0;
  for (int group = 0; group < GetGroupCount(); ++group) count += GetGroupWindowCount(group);
  return count;
}

// Adds up the windows of the groups before this one. With groups of 1, 4, 1 and 1 windows, group 2
// position 0 is window 1 + 4 = 5. An invalid group counts 0 windows, so it is tested before the
// position to give -1 and not -3.
int CPanel::GetWindowIndex(int group, int position) {
  const int windows = GetGroupWindowCount(group);
  if (!Group(group)) return -1;
  if (position < 0 || position >= windows) return -3;
  int index = 0;
  for (int before = 0; before < group; ++before) index += GetGroupWindowCount(before);
  return index + position;
}

// The inverse of GetWindowIndex. With groups of 1, 4, 1 and 1 windows, index 3 passes group 0,
// then 3 < 1 + 4 gives group 1, position 2. Either output may be null, and both stay untouched on
// failure.
int CPanel::GetGroupOfWindow(int index, int* group, int* position) {
  if (index < 0) return -1;
  int first = 0;
  for (int g = 0; g < GetGroupCount(); ++g) {
    const int windows = GetGroupWindowCount(g);
    if (index < first + windows) {
      if (group) *group = g;
      if (position) *position = index - first;
      return 0;
    }
    first += windows;
  }
  return -3;
}

// The results 1 and 2 are not PANEL_KIND_* values, where 1 means a group.
int CPanel::GetWindowKind(int index) {
  int group = 0;
  if (GetGroupOfWindow(index, &group, nullptr) != 0) return -1;
  return GetGroupWindowCount(group) == 1 ? 1 : 2;
}

// Group cannot return null here, because an invalid group counts 0 windows and so is never the one
// found.
CPanelWnd* CPanel::GetWindow(int index) {
  int group = 0, position = 0;
  if (GetGroupOfWindow(index, &group, &position) != 0) return nullptr;
  CPanelWnd* cell = Group(group);
  return cell->surface ? cell : cell->children[static_cast<size_t>(position)];
}

int CPanel::FindCell(const CPanelWnd* cell, int* kind, int* index) {
  if (!cell) return -1;
  if (!m_root || cell == m_root) return -2;
  int total = 0;
  for (size_t g = 0; g < m_root->children.size(); ++g) {
    const CPanelWnd* group = m_root->children[g];
    if (group == cell) {
      *kind = group->surface ? PANEL_KIND_WINDOW : PANEL_KIND_GROUP;
      *index = group->surface ? total : static_cast<int>(g);
      return 0;
    }
    if (group->surface) {
      ++total;
      continue;
    }
    for (const CPanelWnd* child : group->children) {
      if (child == cell) {
        *kind = PANEL_KIND_WINDOW;
        *index = total;
        return 0;
      }
      ++total;
    }
  }
  return -3;
}

int CPanel::GetSelection(int* kind, int* index) {
  if (!m_selected) return -1;
  const CPanelWnd* cell = m_selected;
  if (cell == m_root) {
    if (!m_root->fullViewChild) return -2;
    cell = m_root->fullViewChild;
  }
  if (!cell->surface && cell->parent == m_root && cell->fullViewChild) cell = cell->fullViewChild;
  int foundKind = 0, foundIndex = 0;
  const int result = FindCell(cell, &foundKind, &foundIndex);
  if (result != 0) return result;
  if (kind) *kind = foundKind;
  if (index) *index = foundIndex;
  return 0;
}

// The index is a group number when kind comes back as PANEL_KIND_GROUP, so a caller that passes
// null cannot tell the two apart.
int CPanel::GetSelectedIndex(int* kind) {
  int index = 0;
  const int result = GetSelection(kind, &index);
  return result != 0 ? result : index;
}

void CPanel::SelectCell(CPanelWnd* cell) {
  m_selected = cell;
  if (m_root) m_root->RedrawFrames();
  Notify(PANEL_NOTIFY_SELECTED, cell);
}

// A group that is a single window can be selected by its group number, but the notification then
// names it as a window.
int CPanel::Select(int kind, int number) {
  if (kind == PANEL_KIND_GROUP) {
    CPanelWnd* group = Group(number);
    if (!group) return -11;
    SelectCell(group);
    return 0;
  }
  if (kind == PANEL_KIND_WINDOW) {
    if (GetGroupCount() == 0 || number < 0 || number >= GetWindowCount()) return -21;
    SelectCell(GetWindow(number));
    return 0;
  }
  return -1;
}

int CPanel::HitTest(const QPoint& screenPoint) {
  if (!m_root) return -1;
  const CPanelWnd* cell = m_root->FindAt(screenPoint);
  if (!cell) return -1;
  int kind = 0, index = 0;
  if (FindCell(cell, &kind, &index) != 0) return -2;
  return kind == PANEL_KIND_GROUP ? -3 : index;
}

bool CPanel::IsFullView(int number) {
  if (GetGroupCount() <= 1) return false;
  if (number == -1) return m_root->fullViewChild != nullptr;
  const CPanelWnd* group = Group(number);
  return group && group->fullViewChild != nullptr;
}

namespace {

// Each cell takes the other's place in its parent's children, pool and fractions;
// a cell that changes parent moves its window there.
void SwapCells(CPanelWnd* a, CPanelWnd* b) {
  // Both cells need a parent and neither may contain the other; the callers ensure this by passing
  // two groups or two windows.
  CPanelWnd* parentA = a->parent;
  CPanelWnd* parentB = b->parent;
  auto slotA = std::find(parentA->children.begin(), parentA->children.end(), a);
  auto slotB = std::find(parentB->children.begin(), parentB->children.end(), b);
  std::iter_swap(slotA, slotB);
  // The fractions go with the slot, not the cell: a small cell swapped with the large one of the
  // eight layout becomes large.
  std::swap(a->fracLeft, b->fracLeft);
  std::swap(a->fracRight, b->fracRight);
  std::swap(a->fracTop, b->fracTop);
  std::swap(a->fracBottom, b->fracBottom);
  if (parentA != parentB) {
    // Pools are exchanged only between different parents, so that each pool goes on holding its
    // own parent's cells.
    auto poolA = std::find(parentA->pool.begin(), parentA->pool.end(), a);
    auto poolB = std::find(parentB->pool.begin(), parentB->pool.end(), b);
    if (poolA != parentA->pool.end() && poolB != parentB->pool.end()) std::iter_swap(poolA, poolB);
    a->setParent(parentB);
    b->setParent(parentA);
    a->parent = parentB;
    b->parent = parentA;
    // QWidget::setParent hides the widget, so both cells have to be shown again.
    a->show();
    b->show();
  }
  for (CPanelWnd* parent : {parentA, parentB}) {
    parent->Layout(parent->width(), parent->height());
    parent->update();
  }
}

}  // namespace

int CPanel::SwapGroups(int a, int b) {
  if (GetGroupCount() <= 1) return -1;
  if (!Group(a)) return -2;
  if (!Group(b)) return -3;
  if (a == b) return -4;
  SwapCells(Group(a), Group(b));
  return 0;
}

int CPanel::SwapWindows(int a, int b) {
  CPanelWnd* cellA = GetWindow(a);
  CPanelWnd* cellB = GetWindow(b);
  if (!cellA || !cellB || cellA == cellB) return -1;
  if (cellA == m_root || cellB == m_root) return -2;
  SwapCells(cellA, cellB);
  return 0;
}

HWND CPanel::GetSurfaceHandle(int index) {
  CPanelWnd* cell = GetWindow(index);
  return cell && cell->surface ? cell->surface->Handle() : nullptr;
}

int CPanel::SetWindowValue(int index, int value) {
  CPanelWnd* cell = GetWindow(index);
  if (!cell) return -1;
  cell->value = value;
  return 0;
}

// 0 for a missing window differs from -1, the value of a freed one.
int CPanel::GetWindowValue(int index) {
  const CPanelWnd* cell = GetWindow(index);
  return cell ? cell->value : 0;
}

int SquareSplitFor(int windows) { return windows <= 4 ? 4 : windows <= 9 ? 9 : kPanelPoolSize; }

int CPanel::SetWindowTitle(int index, const std::string& text) {
  if (CPanelWnd* cell = GetWindow(index)) cell->SetTitle(text);
  return 0;
}

void CPanel::RepaintCells() {
  if (!m_root) return;
  m_root->update();
  for (QWidget* widget : m_root->findChildren<QWidget*>()) widget->update();
}

int CPanel::SetSelectedBorderColor(COLORREF colour) {
  m_selectedBorderColor = colour;
  RepaintCells();
  return 0;
}

int CPanel::SetBorderColor(COLORREF colour) {
  m_borderColor = colour;
  RepaintCells();
  return 0;
}

int CPanel::SetVideoBackColor(COLORREF colour) {
  m_videoBackColor = colour;
  RepaintCells();
  return 0;
}

int CPanel::SetTitleTextColor(COLORREF colour) {
  m_titleTextColor = colour;
  RepaintCells();
  return 0;
}

int CPanel::SetTitleBackColor(COLORREF colour) {
  m_titleBackColor = colour;
  RepaintCells();
  return 0;
}

bool CPanel::Notify(int32_t code, const CPanelWnd* cell) {
  PanelNotify notify{code, 0, 0, 0};
  if (!m_root || FindCell(cell, &notify.kind, &notify.index) != 0) return false;
  HWND receiver = m_notifyWnd;
  if (!receiver) receiver = CWidgetWindow::OfWidget(m_root->parentWidget());
  SendMessage(receiver, m_notifyMsg, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(&notify));
  if (!notify.handled && m_notifyCallback) m_notifyCallback(this, &notify, m_notifyUser);
  return notify.handled != 0;
}

void CPanel::FillHost(bool fill) {
  if (m_hostFill) {
    m_hostFill(fill);
  } else if (fill && m_root && m_root->parentWidget()) {
    m_root->setGeometry(m_root->parentWidget()->rect());
  }
}

namespace {

// -1 marks the cell as free, while 0 is an ordinary value. A split cell has no surface, hence the
// test.
void ClearCell(CPanelWnd* cell) {
  cell->SetTitle(std::string());
  cell->value = -1;
  if (cell->surface) cell->surface->ClearPicture();
}

}  // namespace

void CPanel::ClearWindow(int index) {
  if (CPanelWnd* cell = GetWindow(index)) ClearCell(cell);
}

void CPanel::ClearAllWindows(const std::function<void(int value)>& release) {
  if (!m_root) return;
  for (CPanelWnd* cell : m_root->pool) {
    if (cell->value != -1) release(cell->value);
    ClearCell(cell);
  }
}

void CPanel::ClearWindowsWhere(const std::function<bool(int value)>& which) {
  if (!m_root) return;
  for (CPanelWnd* cell : m_root->pool)
    if (cell->value != -1 && which(cell->value)) ClearCell(cell);
}

int CPanel::SelectedValue() const { return m_selected ? m_selected->value : -1; }

void CPanel::ToggleSelectedFullView() {
  if (m_selected && m_selected->IsLeaf() && m_selected->parent) m_selected->parent->ToggleFullView(m_selected);
}

bool CPanel::LeaveFullView() {
  if (!m_root || (!m_root->fullViewChild && !m_root->fillsMainWindow)) return false;
  if (m_root->fillsMainWindow) {
    FillHost(false);
    m_root->fillsMainWindow = false;
  }
  m_root->fullViewChild = nullptr;
  m_root->fullViewStage = 0;
  m_root->Layout(m_root->width(), m_root->height());
  m_root->update();
  return true;
}

void CPanel::SetKeepPictureShape(bool keep) {
  m_keepPictureShape = keep;
  RepaintCells();
}
