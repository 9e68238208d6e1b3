#pragma once

// The remote recordings panel's download: a span of one recording (asked in the
// download span dialog) fetched over a playback connection of its own and written by a
// DownloadWorker into a container file in the video folder, its progress in the
// recording's row of the list, its end said in a message (complete with a button that
// opens the folder; incomplete, failed or refused with what was kept and why).
//
// Threads: GUI thread, but the device library's callbacks: the connection's events
// (posted to the notify window as kMsgDownloadEvent) and its frames (straight to the
// worker's queue). The worker's own messages come to the same window; the panel hands
// every message of the window to HandleMessage. One download at a time; Shutdown (and
// the destructor) ends it with its file closed, never left being written.

#include <QString>
#include <memory>
#include <string>

#include "app/services/text_ids.h"
#include "platform/window.h"
#include "vanlink/vanlink.h"

class ReportList;
class MainWindow;
class DownloadWorker;
class LiveViewPanel;

constexpr UINT kMsgDownloadEvent = 0x1421;  // wParam: the download connection's event code

class RemoteDownload {
 public:
  static constexpr int kProgressColumn = 3;  // the list's column that shows a download's progress

  // main, live (whose unit is asked) and list (whose rows show the progress) outlive
  // the download; notify is the window its messages come to.
  RemoteDownload(MainWindow& main, const LiveViewPanel& live, ReportList& list, HWND notify);
  ~RemoteDownload();

  // Down on row `row` of the list, whose recording is record (null: no recording
  // selected). The video folder must exist; with a download running the user is
  // asked whether to cancel it (nothing kept), else the span is asked and the
  // download starts.
  void OnDown(int row, const RecordFileInfo* record);
  // The main window asks before it closes: true when it may close. With a download
  // running the user chooses to finish it first (false: the window closes once the
  // download has ended), to cancel it (nothing kept) or to keep what has arrived.
  bool ConfirmClose();
  // Everything stopped for good: a download still running keeps what arrived, under
  // its partial name. Runs once; later calls do nothing.
  void Shutdown();
  // The list's rows went: the progress has nowhere to show.
  void ForgetRow() { m_row = -1; }
  // A message of the notify window: true when it was the download's.
  bool HandleMessage(UINT message, WPARAM wParam);

  bool Downloading() const { return m_handle != 0; }
  // The output of the current or last download (the name it was kept under); empty
  // before its file was made, and after it was discarded.
  std::string Path() const { return m_path; }

 private:
  static void OnEvent(int32_t code, int32_t param, void* user);
  static void OnData(int32_t channel, const void* data, int32_t length, int32_t type, uint32_t ptsLow, uint32_t ptsHigh,
                     void* user);

  // The download connection ended (its callbacks gone), 0 afterwards.
  void EndConnection();
  // The connection ended and the worker with it: what is queued written (finish) or
  // dropped; the file closed. The writer's result (0 when it all reached the file).
  int EndWorker(bool finish);
  // The worker's file kept (complete: under its own name, else its partial name) or
  // removed, and the worker gone; the name kept under (empty: none).
  QString Keep(bool complete);
  void Discard();
  // The end of a download that did not complete: what arrived kept as partial, said with
  // text (its %1 and %2 the seconds arrived and asked for, %3 the file).
  void EndIncomplete(Text text);
  void OnEventMessage(int code);
  void OnWriteFailure();
  void SetProgressText(const QString& text);
  void Message(Text text);
  void MessageText(const QString& text);
  // The end of a complete download: its file named, with a button to open its folder.
  void ShowComplete(const QString& path);
  // The main window closes once the download has ended, as the user asked.
  void CloseIfAsked();

  MainWindow& m_main;
  const LiveViewPanel& m_live;
  ReportList& m_list;
  HWND m_notify;
  VANLINK_HANDLE m_handle = 0;
  int m_row = -1;  // the list's row of the recording, -1 once the rows went
  int32_t m_seconds = 0;
  std::unique_ptr<DownloadWorker> m_worker;
  std::string m_path;
  bool m_closeAfterDownload = false;  // ConfirmClose: the user chose to finish first
  bool m_shutDown = false;
};
