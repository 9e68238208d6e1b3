#pragma once

// The video window grid: up to sixteen video windows in one of five layouts (1, 4, 9
// or 16 equal cells, or one large cell with seven small ones), one selected cell with
// a green frame, notifications to the owner, and per window a value and a title.
// GUI thread only, except the titles (see CPanelWnd::SetTitle).
//
// The root cell's children are the groups; a group is one window (a leaf cell) or a
// cell with windows of its own. Windows are numbered from 0 in group order, and inside
// a group in child order. A split cell keeps a pool of sixteen cells, made at its
// first split and reused by every later layout, so window 0 is always the same cell.

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <atomic>
#include <functional>

#include "widgets/colors.h"
#include "platform/window.h"

class CPanel;
class CPanelWnd;
class QWidget;

// The notification record, sent by reference as the second message parameter.
struct PanelNotify {
  int32_t code;     // PANEL_NOTIFY_*
  int32_t kind;     // PANEL_KIND_GROUP: index is a group number; PANEL_KIND_WINDOW: a window number
  int32_t index;
  int32_t handled;  // 0 when sent; a receiver sets it non-zero to stop the default action
};

enum : int32_t {
  PANEL_NOTIFY_CREATED = 1,       // a window's surface was created
  PANEL_NOTIFY_DESTROYING = 2,    // it is being destroyed
  PANEL_NOTIFY_SELECTED = 3,      // the selection changed
  PANEL_NOTIFY_RIGHT_BUTTON = 4,  // right button pressed on a window
  PANEL_NOTIFY_DOUBLE_CLICK = 5,  // a window was double-clicked
};
enum : int32_t { PANEL_KIND_GROUP = 1, PANEL_KIND_WINDOW = 2 };

constexpr UINT kPanelDefaultNotifyMessage = 0x7E8;
constexpr int kPanelPoolSize = 16;

// The square layout (4, 9 or 16 windows) with room for `windows` windows; 16 for more.
int SquareSplitFor(int windows);

// The second receiver, called when the message left `handled` at 0.
using PanelNotifyCallback = void (*)(CPanel* panel, PanelNotify* notify, void* user);

class CPanel {
 public:
  CPanel();
  ~CPanel();
  CPanel(const CPanel&) = delete;
  CPanel& operator=(const CPanel&) = delete;

  void Destroy();                                        // the root's window, then the object
  int Create(const QRect& rect, HWND parent);            // 0, -1 when parent is no widget window
  HWND GetWindowHandle();                                // the root cell's window
  int SetNotifyWindow(HWND window);
  int SetNotifyMessage(UINT message);
  void* SetNotifyCallback(PanelNotifyCallback callback, void* user);  // returns user
  void SetSplit(int count);                              // 8: the eight layout; else square
  int GetGroupCount();
  int SetGroupSplit(int group, int count);               // 0, -1 invalid group
  int GetGroupWindowCount(int group);                    // 0 invalid, 1 leaf, else its children
  bool IsGroupSplit(int group);
  int GetWindowCount();
  int GetWindowIndex(int group, int position);           // -1 invalid group, -3 bad position
  int GetGroupOfWindow(int index, int* group, int* position);  // 0, -1 negative, -3 none
  int GetWindowKind(int index);                          // 1 alone in its group, 2 shares it, -1
  int GetSelectedIndex(int* kind);                       // index, or GetSelection's code
  int Select(int kind, int number);                      // 0, -1 bad kind, -11 group, -21 window
  int HitTest(const QPoint& screenPoint);                // index, -1 none, -2 not a window, -3 group
  bool IsFullView(int number);                           // -1: the root; else that group
  int SwapGroups(int a, int b);                          // 0, -1 one group, -2/-3 range, -4 a = b
  int SwapWindows(int a, int b);                         // 0, -1 same cell or no such window, -2 root
  HWND GetSurfaceHandle(int index);                      // null when no such window
  int SetWindowValue(int index, int value);              // 0, -1 no such window
  int GetWindowValue(int index);                         // 0 when no such window
  int SetWindowTitle(int index, const std::string& text);  // 0
  int SetSelectedBorderColor(COLORREF colour);
  int SetBorderColor(COLORREF colour);
  int SetVideoBackColor(COLORREF colour);
  int SetTitleTextColor(COLORREF colour);
  int SetTitleBackColor(COLORREF colour);

  // Frees window index: its value -1, its title and its last picture gone.
  void ClearWindow(int index);
  // Frees every cell of the root's pool, shown in the layout or not, first handing
  // each value that is not -1 to release.
  void ClearAllWindows(const std::function<void(int value)>& release);
  // Frees every cell of the root's pool, shown in the layout or not, whose value (not
  // -1) which picks.
  void ClearWindowsWhere(const std::function<bool(int value)>& which);
  // The value of the selected cell; -1 when nothing is selected.
  int SelectedValue() const;
  // The full-view cycle on the selected window (the key that enlarges it).
  void ToggleSelectedFullView();
  // Back to the normal layout from any stage of the full-view cycle; false when the
  // grid was in it already.
  bool LeaveFullView();
  // Every surface keeps its picture's shape (black bars) instead of stretching it.
  void SetKeepPictureShape(bool keep);
  bool KeepPictureShape() const { return m_keepPictureShape; }  // any thread

  // The cell of window index; null beyond the last window.
  CPanelWnd* GetWindow(int index);
  // 0 with the selection's kind and number; -1 nothing selected; -2 the root without
  // a full-view child.
  int GetSelection(int* kind, int* index);
  // Selects cell (null allowed), redraws every frame and, when the cell is among the
  // windows, sends PANEL_NOTIFY_SELECTED.
  void SelectCell(CPanelWnd* cell);
  // 0 with kind and number of cell; -1 null, -2 the root, -3 not among the windows.
  int FindCell(const CPanelWnd* cell, int* kind, int* index);
  // Sends notification code about cell when it is among the windows; returns `handled`.
  bool Notify(int32_t code, const CPanelWnd* cell);

  // Who places the grid in its window: asked to let the grid fill the whole window
  // (true) or to put it back in its place (false) by the full-view cycle. Without
  // one the grid fills its parent widget and stays there.
  void SetHostFill(std::function<void(bool fill)> hostFill) { m_hostFill = std::move(hostFill); }
  void FillHost(bool fill);

  CPanelWnd* Root() const;
  CPanelWnd* Selected() const { return m_selected; }
  COLORREF SelectedBorderColor() const { return m_selectedBorderColor; }
  COLORREF BorderColor() const { return m_borderColor; }
  COLORREF VideoBackColor() const { return m_videoBackColor; }  // any thread
  COLORREF TitleTextColor() const { return m_titleTextColor; }
  COLORREF TitleBackColor() const { return m_titleBackColor; }

 private:
  CPanelWnd* Group(int group) const;  // null when out of range
  void RepaintCells();

  HWND m_notifyWnd = nullptr;  // null: the root cell's parent window
  UINT m_notifyMsg = kPanelDefaultNotifyMessage;
  PanelNotifyCallback m_notifyCallback = nullptr;
  void* m_notifyUser = nullptr;
  COLORREF m_selectedBorderColor = RGB(0, 255, 0);
  COLORREF m_borderColor = RGB(255, 255, 255);
  std::atomic<COLORREF> m_videoBackColor{RGB(85, 85, 85)};  // also read by the engine's drawing threads
  std::atomic<bool> m_keepPictureShape{false};              // likewise
  COLORREF m_titleTextColor = RGB(255, 255, 255);
  COLORREF m_titleBackColor = RGB(58, 110, 165);
  // The root cell, made by Create; a child widget of the parent window, so it may be
  // destroyed with it, hence the guarded pointer.
  QPointer<CPanelWnd> m_root;
  CPanelWnd* m_selected = nullptr;
  std::function<void(bool)> m_hostFill;
};
