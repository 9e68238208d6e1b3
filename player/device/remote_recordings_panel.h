#pragma once

// The remote recordings panel, in the main window's remote panel place (view mode 1):
// a day's recordings of the live view's unit searched and listed, one of them played
// in the grid (the main window's remote playback), and a span of one downloaded into
// a container file in the video folder, with its progress in the list.
//
// Threads: GUI thread, but the device library's callbacks: the search's (which queue
// the records found under m_foundLock and post) and the download's (remote_download.h).
// Results come back as messages through the panel's own window handle. One search and
// one download at a time; the destructor stops both, and a download's file is closed,
// never left being written.

#include <QWidget>
#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "app/services/text_ids.h"
#include "mainwnd/widget_window.h"
#include "vanlink/vanlink.h"

class ImageButton;
class LiveViewPanel;
class RemoteDownload;
class ReportList;
class MainWindow;
class QDateEdit;
class QGroupBox;

constexpr UINT kMsgSearchEvent = 0x1406;  // wParam: the search's event code
constexpr UINT kMsgSearchFile = 0x1407;   // records wait in the panel's queue

class RemoteRecordingsPanel : public QWidget, public CWindowOwner {
  Q_OBJECT

 public:
  static constexpr int kRowWindows = 8;

  // main (with its remote playback made) and live (whose unit is searched) outlive the
  // panel, a child of parent.
  RemoteRecordingsPanel(MainWindow& main, const LiveViewPanel& live, QWidget* parent);
  ~RemoteRecordingsPanel() override;

  // Captions, pictures and the list's columns.
  void OnInitDialog();
  void OnSearch();
  void OnDown();
  void ClearResults();
  // A recording found: a new row (the placeholder row becomes the first one).
  void AddRecord(RecordFileInfo record);
  void StopAllPlayback();
  void PlaySelectedRecording();
  void SelectRowsForWindow(int window);
  // Everything stopped for good: search, download, playback. Runs once, while the main
  // window's remote playback still exists (its shut-down signal, or the destructor). A
  // download still running keeps what arrived, under its partial name.
  void Shutdown();
  // The main window asks before it closes: true when it may close. With a download
  // running the user chooses to finish it first (false: the window closes once the
  // download has ended), to cancel it (nothing kept) or to keep what has arrived.
  bool ConfirmClose();

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  HWND Handle() { return &m_window; }

  ReportList* List() const { return m_list; }
  QDateEdit* DatePicker() const { return m_date; }
  ImageButton* SearchButton() const { return m_searchButton; }
  ImageButton* DownloadButton() const { return m_downloadButton; }
  // Rows that hold a recording (the placeholder row is none).
  int RecordCount() const { return static_cast<int>(m_rows.size()); }
  const RecordFileInfo& Record(int row) const { return m_rows[static_cast<size_t>(row)].record; }
  const std::array<int, kRowWindows>& RowWindows(int row) const { return m_rows[static_cast<size_t>(row)].windows; }
  bool Searching() const { return m_searchHandle != 0; }
  bool Downloading() const;
  // The output of the current or last download (the name it was kept under); empty
  // before its file was made, and after it was discarded.
  std::string DownloadPath() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Row {
    RecordFileInfo record;
    std::array<int, kRowWindows> windows;  // grid windows playing the row, -1 none
  };

  static void OnSearchEvent(int32_t code, int32_t param, void* user);
  static void OnSearchFile(const RecordFileInfo* file, void* user);

  void InsertPlaceholder();
  void AddFoundRecords();
  void EndSearch();
  void OnSearchEnded(int code);
  int FirstSelectedRow() const;
  void Message(Text text);

  MainWindow& m_main;
  const LiveViewPanel& m_live;
  CWidgetWindow m_window{this, this};
  QGroupBox* m_group = nullptr;
  QDateEdit* m_date = nullptr;
  ImageButton* m_searchButton = nullptr;
  ImageButton* m_downloadButton = nullptr;
  ReportList* m_list = nullptr;
  std::vector<Row> m_rows;  // row i of the list; empty: the list shows its placeholder

  VANLINK_HANDLE m_searchHandle = 0;
  std::mutex m_foundLock;  // guards m_found: the search's thread adds, the GUI thread takes
  std::deque<RecordFileInfo> m_found;

  std::unique_ptr<RemoteDownload> m_download;  // made once the list is
  bool m_shutDown = false;                     // Shutdown ran: the main window's remote playback may be gone
};

// The panel made for main (after its OnInitDialog) in its remote panel place, wired to
// its remote playback, its mode changes and its shut-down; entering remote playback
// asks live for a unit when it has none.
RemoteRecordingsPanel* InstallRemotePanel(MainWindow& main, LiveViewPanel& live);
