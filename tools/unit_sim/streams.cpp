/*
 * Replays recorded frames as live or playback traffic, each stream on its own thread. Both run
 * functions read a frame, turn its time stamp into an offset from the first frame, let WaitUntil
 * hold it until that offset is due, and send it through the connection; a failed send ends the
 * thread. Stop and Pause set flags in the shared SimStream and wake that wait. The threads hold
 * plain references to the server, the connection and, for playback, the recording, so these must
 * outlive the stream.
 */
#include "streams.h"

#include <time.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/byte_writer.h"
#include "recordings.h"
#include "sim_connection.h"
#include "sub_stream.h"
#include "unit_server.h"
#include "vanlink/vanlink.h"
#include "vanlink/wire_socket.h"

using vanlink::Kind;

namespace {

int32_t DeviceType(int32_t fileType) {
  switch (fileType) {
    case AVFILE_FRAME_VIDEO_KEY: return VANLINK_FRAME_VIDEO_KEY;
    case AVFILE_FRAME_VIDEO: return VANLINK_FRAME_VIDEO;
    default: return VANLINK_FRAME_AUDIO;
  }
}

uint64_t WallMicros() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// Sleeps until the steady clock reaches due (µs), waking for a stop or a pause; the time
// spent paused moves due later. False when the stream is to stop.
bool WaitUntil(SimStream& stream, std::chrono::steady_clock::time_point& origin, uint64_t dueUs) {
  std::unique_lock<std::mutex> lock(stream.lock);
  for (;;) {
    if (stream.stop) return false;
    if (stream.paused) {
      const auto pausedAt = std::chrono::steady_clock::now();
      stream.changed.wait(lock, [&] { return stream.stop || !stream.paused; });
      // Moving origin keeps the gaps between frames: a frame due at 5 s, with a 3 s pause begun at
      // 2 s, leaves at 8 s instead of in a burst with the others.
      origin += std::chrono::steady_clock::now() - pausedAt;
      continue;
    }
    const auto due = origin + std::chrono::microseconds(dueUs);
    if (std::chrono::steady_clock::now() >= due) return true;
    // May return early, on a notify or for no reason; the loop then tests stop, paused and the due
    // time again.
    stream.changed.wait_until(lock, due);
  }
}

// Damages a copy of the payload when the fault asks for it; the frame's bytes otherwise.
const uint8_t* MaybeDamaged(CUnitServer& server, uint64_t& counter, const AVFILE_FRAME& frame,
                            std::vector<uint8_t>& copy) {
  const int every = server.Options().faults.damageEvery;
  // With damageEvery 3, calls 3, 6, 9 and so on are damaged. The counter belongs to the stream and
  // moves only while the fault is on; an empty frame uses up its turn unchanged.
  if (every <= 0 || ++counter % static_cast<uint64_t>(every) != 0 || frame.length <= 0) return frame.data;
  copy.assign(frame.data, frame.data + frame.length);
  // The first quarter stays intact and every seventh byte after it is changed: in 100 bytes, those
  // at 25, 32, 39 up to 95. The length does not change.
  for (size_t i = copy.size() / 4; i < copy.size(); i += 7) copy[i] ^= 0x5A;
  return copy.data();
}

// Sends a stream header first, then loops the recording until a stop, a failed send or a read
// error. When the channel has no source or its file does not open, the thread ends without sending
// anything.
void RunLive(CUnitServer& server, CSimConnection& connection, SimStream& stream, uint32_t session, uint32_t request,
             int channel, int subStream) {
  const Recording* recording = nullptr;
  int fileChannel = 0;
  if (!server.Recordings().LiveSource(channel, recording, fileChannel)) return;
  CFrameReader reader;
  if (!reader.Open(recording->path, 1u << fileChannel)) return;

  const auto value = [&](const char* field, uint32_t fallback) {
    const std::string text = server.Config().ChannelValue(channel, field);
    return text.empty() ? fallback : static_cast<uint32_t>(std::stoul(text));
  };
  std::vector<uint8_t> header;
  lumo::LeWriter fields(header);
  fields.U32(1);
  // A sub stream is encoded again as H.264, so it is announced as 1 even when the recording is
  // H.265.
  fields.U32(subStream ? 1 : (recording->IsH265() ? 3 : 1));
  fields.U32(value("Width", 704));
  fields.U32(value("Height", 576));
  fields.U32(value("Fps", 25));
  fields.U32(static_cast<uint32_t>(subStream));
  fields.Zeros(8);
  if (!connection.Send(Kind::Frame, session, request,
                       vanlink::EncodeFrame(static_cast<uint8_t>(channel), VANLINK_FRAME_STREAM_HEADER, 0,
                                            header.data(), static_cast<uint32_t>(header.size()))))
    return;

  std::unique_ptr<CSubEncoder> encoder;
  if (subStream) encoder = std::make_unique<CSubEncoder>(recording->IsH265());
  auto origin = std::chrono::steady_clock::now();
  // Taken once beside origin: the steady clock paces the frames, while the wall clock only
  // supplies their time stamps, so a step of the system time does not disturb the pace.
  const uint64_t wallOrigin = WallMicros();
  uint64_t firstPts = 0, lastPts = 0, loopOffset = 0, counter = 0;
  bool first = true;
  std::vector<uint8_t> copy;
  while (!stream.stop) {
    AVFILE_FRAME frame{};
    const int result = reader.Read(frame);
    if (result == AVFILE_END) {  // loop: the recording again, its time stamps continuing
      // Reaching the end before any frame was read means there is nothing to repeat; without this
      // test the loop would seek and read for ever.
      if (first || !reader.Seek(firstPts)) return;
      // The extra 40000 µs separates the last frame from the repeated first one. A recording
      // running from 1 s to 11 s adds 10.04 s a round, so time stamps keep rising.
      loopOffset += lastPts - firstPts + 40000;
      continue;
    }
    if (result != AVFILE_OK) return;
    if (first) firstPts = frame.pts, first = false;
    // The offsets are unsigned: a frame earlier than the first would wrap to a huge due time and
    // stall the stream.
    if (frame.pts < firstPts) continue;
    // Keeps the highest time stamp, not the latest read, as frames need not come in time order.
    lastPts = frame.pts > lastPts ? frame.pts : lastPts;
    const uint64_t offset = frame.pts - firstPts + loopOffset;
    if (!WaitUntil(stream, origin, offset)) return;
    const uint64_t pts = wallOrigin + offset;  // the unit's clock: when the frame leaves
    const int32_t type = DeviceType(frame.type);
    // Only pictures go through the encoder; the audio of a sub stream takes the path below. One
    // picture may give no packet or several, and all of them carry the time stamp of the picture
    // just fed in.
    if (encoder && frame.type != AVFILE_FRAME_AUDIO) {
      for (const auto& packet : encoder->Encode(frame.data, static_cast<size_t>(frame.length),
                                                frame.type == AVFILE_FRAME_VIDEO_KEY))
        if (!connection.Send(Kind::Frame, session, request,
                             vanlink::EncodeFrame(static_cast<uint8_t>(channel),
                                                  packet.key ? VANLINK_FRAME_VIDEO_KEY : VANLINK_FRAME_VIDEO, pts,
                                                  packet.bytes.data(), static_cast<uint32_t>(packet.bytes.size()))))
          return;
      continue;
    }
    const uint8_t* data = MaybeDamaged(server, counter, frame, copy);
    if (!connection.Send(Kind::Frame, session, request,
                         vanlink::EncodeFrame(static_cast<uint8_t>(channel), type, pts, data,
                                              static_cast<uint32_t>(frame.length))))
      return;
  }
}

std::vector<uint8_t> PlaybackInfo(const Recording& recording, uint32_t mask, uint32_t beginMs, uint32_t endMs) {
  const SYSTEMTIME& start = recording.info.start;
  lumo::LeWriter info;
  for (uint32_t field : {start.wYear, start.wMonth, start.wDay, start.wHour, start.wMinute, start.wSecond})
    info.U32(field);
  info.U64(recording.info.firstPts);
  info.U32(1);  // the begin and end are valid
  info.U32(mask);
  info.U32(beginMs);
  info.U32(endMs);
  info.Zeros(8);
  info.U32(recording.IsH265() ? 3 : 1);
  // Pads the block to 120 bytes: the fields so far take 24 + 8 + 16 + 8 + 4 = 60. A new field must
  // fit within the 120, or the subtraction goes below zero.
  info.Zeros(120 - info.Size());
  return std::move(info.Result());
}

// Sends the info block for each channel, then the frames up to the end of the span with positions
// merged in, then PlayEnd. A stop or a failed send ends it without PlayEnd.
void RunPlayback(CUnitServer& server, CSimConnection& connection, SimStream& stream, uint32_t session,
                 uint32_t request, const Recording& recording, uint32_t mask, uint32_t beginMs, uint32_t endMs) {
  CFrameReader reader;
  if (!reader.Open(recording.path, mask)) {
    connection.Send(Kind::PlayEnd, session, request, vanlink::Encode(vanlink::Status{vanlink::kStatusNotFound, ""}));
    return;
  }
  const std::vector<uint8_t> info = PlaybackInfo(recording, mask, beginMs, endMs);
  // One info frame per channel in the mask, before any of its pictures: mask 5 gives channels 0
  // and 2.
  for (uint8_t channel = 0; channel < 8; ++channel)
    if (mask & (1u << channel) &&
        !connection.Send(Kind::Frame, session, request,
                         vanlink::EncodeFrame(channel, VANLINK_FRAME_PLAYBACK_INFO, recording.info.firstPts,
                                              info.data(), static_cast<uint32_t>(info.size()))))
      return;
  // Widened before multiplying, as 5,000,000 ms is 5,000,000,000 µs, more than 32 bits hold.
  const uint64_t beginPts = recording.info.firstPts + uint64_t{beginMs} * 1000;
  const uint64_t endPts = recording.info.firstPts + uint64_t{endMs} * 1000;
  if (beginMs > 0) reader.Seek(beginPts);
  // The recording's positions go along, each before the first frame not earlier than it.
  CFrameReader positions;
  const bool withPositions = positions.OpenPositions(recording.path);
  AVFILE_FRAME position{};
  bool positionWaits = false;
  // Reads one position ahead and keeps it while it is later than pts. With frames at 100 and 140
  // and a position at 120, the position is read at the first frame, held, and sent before the
  // second. Returns false only when a send fails; running out of positions is no failure.
  auto sendPositionsUntil = [&](uint64_t pts) {
    while (withPositions) {
      if (!positionWaits && positions.Read(position) != AVFILE_OK) return true;
      positionWaits = true;
      if (position.pts > pts) return true;
      positionWaits = false;
      // Positions are cut to the span at both ends, while frames are cut only at its end: whatever
      // the seek lands on is sent.
      if (position.pts < beginPts || position.pts > endPts) continue;
      if (!connection.Send(Kind::Frame, session, request,
                           vanlink::EncodeFrame(0, VANLINK_FRAME_POSITION, position.pts, position.data,
                                                static_cast<uint32_t>(position.length))))
        return false;
    }
    return true;
  };
  auto origin = std::chrono::steady_clock::now();
  bool first = true;
  uint64_t firstPts = 0, counter = 0, sent = 0;
  std::vector<uint8_t> copy;
  while (!stream.stop) {
    AVFILE_FRAME frame{};
    const int result = reader.Read(frame);
    if (result != AVFILE_OK || frame.pts > endPts) break;
    if (!sendPositionsUntil(frame.pts)) return;
    if (first) firstPts = frame.pts, first = false;
    const int failAfter = server.Options().faults.failPlayAfter;
    // With failPlayAfter 3, three frames go out and the fourth ends the playback with the
    // not-found status.
    if (failAfter > 0 && sent++ >= static_cast<uint64_t>(failAfter)) {
      connection.Send(Kind::PlayEnd, session, request, vanlink::Encode(vanlink::Status{vanlink::kStatusNotFound, ""}));
      return;
    }
    // Unpaced, every frame is due at once; a pause still holds the sending.
    const uint64_t due = server.Options().unpaced || frame.pts <= firstPts ? 0 : frame.pts - firstPts;
    if (!WaitUntil(stream, origin, due)) return;
    const uint8_t* data = MaybeDamaged(server, counter, frame, copy);
    if (!connection.Send(Kind::Frame, session, request,
                         vanlink::EncodeFrame(static_cast<uint8_t>(frame.channel), DeviceType(frame.type), frame.pts,
                                              data, static_cast<uint32_t>(frame.length))))
      return;
  }
  // Positions between the last frame and the end of the span still have to go before PlayEnd.
  if (!stream.stop && sendPositionsUntil(endPts))
    connection.Send(Kind::PlayEnd, session, request, vanlink::Encode(vanlink::Status{}));
}

}  // namespace

SimStream::~SimStream() { Stop(); }

// Sets the flag under the lock so that the thread cannot test it, miss the notify and then sleep
// on. A second call finds nothing to join, so the destructor may follow an explicit Stop. Not for
// the stream's own thread, which cannot join itself.
void SimStream::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock);
    stop = true;
  }
  changed.notify_all();
  if (thread.joinable()) thread.join();
}

void SimStream::Pause(bool pause) {
  {
    std::lock_guard<std::mutex> guard(lock);
    paused = pause;
  }
  changed.notify_all();
}

std::shared_ptr<SimStream> StartLiveStream(CUnitServer& server, CSimConnection& connection, uint32_t session,
                                           uint32_t request, int channel, int subStream) {
  auto stream = std::make_shared<SimStream>();
  // The thread gets a raw pointer: a shared one would keep the stream alive from within, and its
  // last release would make the thread join itself.
  stream->thread = std::thread([&server, &connection, raw = stream.get(), session, request, channel, subStream] {
    RunLive(server, connection, *raw, session, request, channel, subStream);
  });
  return stream;
}

std::shared_ptr<SimStream> StartPlayback(CUnitServer& server, CSimConnection& connection, uint32_t session,
                                         uint32_t request, const Recording& recording, uint32_t channelMask,
                                         uint32_t beginMs, uint32_t endMs) {
  auto stream = std::make_shared<SimStream>();
  // The recording is captured by reference, the mask and span by value.
  stream->thread = std::thread([&server, &connection, raw = stream.get(), session, request, &recording, channelMask,
                                beginMs, endMs] {
    RunPlayback(server, connection, *raw, session, request, recording, channelMask, beginMs, endMs);
  });
  return stream;
}
