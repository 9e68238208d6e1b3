#pragma once

// What a JT/T terminal says, in the unit protocol's terms, and back: the names the
// player's recordings list gives a terminal's recordings, its rows as SEARCH_FILE
// entries, days of a SEARCH as the terminal's BCD times, its positions as NMEA
// sentences, and the FRAME payloads a unit sends before a stream's pictures (the live
// header, the playback information). Pure functions: no state, no locks.

#include <cstdint>
#include <string>
#include <vector>

#include "vanlink/jt/jt808_messages.h"
#include "vanlink/wire.h"

// The name a recording of a terminal carries in its RecordFileInfo, and back: the
// channel, the span and the kinds of the 0x1205 row, ending in ".264" as the player's
// list expects.
std::string JtRecordName(const jt::ResourceItem& item);
bool ParseJtRecordName(const std::string& name, jt::ResourceItem& item);
// What a PLAY_START of a terminal's recording asks for: the recording (by its name) and
// the seconds of the span, on the terminal's clock.
struct JtPlaybackSpan {
  jt::ResourceItem item;
  int64_t beginS = 0;       // the recording's begin
  int64_t fromS = 0, toS = 0;  // the span asked for, inside the recording
};
// False when the name is no recording of a terminal, its channel is not asked for, or
// the span is empty.
bool JtPlaybackSpanOf(const vanlink::PlayStart& start, JtPlaybackSpan& span);
// The 0x9201 that asks the terminal for the span, its media sent to server.
jt::PlaybackRequest JtPlaybackRequest(const JtPlaybackSpan& span, const jt::MediaAddress& server);
// A 0x1205 row as a SEARCH_FILE entry (its channel is 1..8).
vanlink::RecordEntry JtRecordEntry(const jt::ResourceItem& item);
// A day and second of the day as the terminal's own clock reads them.
jt::BcdTime JtDayTime(const vanlink::DayTime& day);
// A 0x0200 report as the POSITION a unit sends.
vanlink::PositionReport JtPositionReport(const jt::Position& position);

// The answer to the unit query (DEVICE_QUERY) that a terminal cannot give itself.
std::string JtDeviceQueryAnswer(const std::string& deviceId, int channels, bool v2019);

// The engine's codec number of a JT/T 1078 payload type (table 12).
uint32_t JtEngineCodec(uint8_t payloadType);
// The live stream header (frame type 1) of that codec.
std::vector<uint8_t> JtStreamHeader(uint32_t codec);
// The playback information a unit sends first: the recording's start, its pts, the
// span asked for and the codec.
std::vector<uint8_t> JtPlaybackInfo(const jt::ResourceItem& item, uint64_t startPts, uint32_t beginMs,
                                    uint32_t endMs, uint32_t codec);
