#pragma once

// The simulated unit's settings pages (channel names, resolution, frame rate, bit rate,
// recording on/off; time; network), answered and changed by configuration requests
// (docs/vanlink-protocol.md) and kept in an XML file so that they survive a restart.
// Thread-safe: one lock guards the pages and the file.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "unit_clock.h"

struct UnitIdentity {
  std::string deviceId;
  int channels = 0;
};

class CConfigStore {
 public:
  CConfigStore(std::string path, UnitIdentity identity);
  // Reads the file when there is one; false (with a reason) when it exists but is not a
  // valid settings file.
  bool Load(std::string& error);
  // The answer to one request text (always a complete document).
  std::string Answer(const std::string& request);
  // A channel's value as text ("" when unknown): what the live stream header reports.
  std::string ChannelValue(int channel, const std::string& field);

 private:
  struct Page {
    std::string name, tag;
    std::vector<std::map<std::string, std::string>> elements;
  };
  std::string PageXml(const Page& page) const;
  // The page as a GET shows it: with the clock's time.
  Page Shown(const Page& page) const;
  // Takes a clock time ("Now") out of the page: the time, empty when it had none.
  static std::string TakeClock(Page& page);
  // The Time page's zone in hours from UTC.
  static int ZoneHours(const Page& time);
  Page* FindPage(const std::string& name);
  bool Save();

  const std::string m_path;
  const UnitIdentity m_identity;
  std::mutex m_lock;
  std::vector<Page> m_pages;
  CUnitClock m_clock;
};
