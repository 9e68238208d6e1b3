#pragma once

// What the file list shows of one recorded file: its name, type, file channel and
// start time, read from the path, from the file's ASF header when it is an ASF
// recording, and from the file system otherwise.

#include <QString>

struct RecordingFacts;

struct FileRow {
  QString name;     // the text after the last '/' or '\'
  QString type;     // the name's last three characters ("264", "cv1", "asf")
  QString start;    // the start time text
  QString channel;  // ASF names: the 11th character of the name; otherwise "0"
  QString path;
  QString length;   // "hh:mm:ss"; empty when not known
};

// The row of path; a recording's start and length from facts when the check read them.
FileRow DescribeFile(const QString& path, const RecordingFacts* facts = nullptr);
// "hh:mm:ss" of a number of seconds, as the lengths and the time labels show it.
QString DurationText(int seconds);
// The text after the last '/' or '\'.
QString FileNameOf(const QString& path);

// The start time text: for a file the ASF library opens and whose recording date is
// set, "YYYY-MM-DD hh:mm:ss" with the date from the file and hour, minute and second
// as the name writes them (characters 2-3, 4-5 and 6-7 of "F093015_..."); otherwise
// the file's creation time as the file system keeps it (UTC), or its last change
// where the file system keeps no creation time.
QString FileStartText(const QString& path, const QString& name);
