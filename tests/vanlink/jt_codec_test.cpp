// The JT/T 808 message frames and JT/T 1078 stream packets: both heads, escapes,
// sub-packages, bad checks and cut frames, the bodies of every message Lumo speaks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "vanlink/jt/jt1078_stream.h"
#include "vanlink/jt/jt808_frame.h"
#include "vanlink/jt/jt808_messages.h"
#include "vanlink/jt/jt808_packages.h"
#include "vanlink/jt/jt_bcd.h"

namespace {

// Checks the codecs in three ways: bytes written out by hand, values encoded and decoded again,
// and streams that are cut, reordered or mixed with junk. Hex turns hand-written text into bytes,
// and Split runs a whole stream through a fresh splitter, so the frame tests reach DecodeFrame the
// way received bytes would. Splitters and assemblers keep state between calls, so the tests that
// loop over cases build new ones for each case.
std::vector<uint8_t> Hex(const char* text) {
  std::vector<uint8_t> bytes;
  for (const char* p = text; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    // Digits must stand in pairs: 0002 gives 00 and 02, while a lone last digit would carry p past
    // the terminating zero.
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return bytes;
}

std::vector<std::vector<uint8_t>> Split(const std::vector<uint8_t>& stream) {
  jt::FrameSplitter splitter;
  splitter.Append(stream.data(), stream.size());
  std::vector<std::vector<uint8_t>> frames;
  for (std::vector<uint8_t> frame; splitter.Next(frame);) frames.push_back(frame);
  return frames;
}

// Frames written out by hand from the standard's head layout.
TEST(Jt808Frame, HandWrittenFramesOfBothEditions) {
  struct Case {
    const char* name;
    const char* bytes;  // with the flags, escaped
    jt::FrameCheck check;
    uint16_t id;
    bool v2019;
    const char* phone;
    uint16_t serial;
    size_t bodyLength;
  };
  // The byte before the closing flag is the XOR of head and body; for the 2013 heartbeat 02 ^ 30 ^
  // 07 = 35, where 30 is the XOR of the six phone bytes. The wrong length, phone and package cases
  // carry a right check byte, so only the named fault can be reported. The cut frame ends in BC
  // where its XOR is 3A, so Short has to be found before the check is compared.
  const Case cases[] = {
      // 2013 heartbeat: id 0002, attributes 0000, phone 013912345678, serial 0007, check.
      {"2013 heartbeat", "7E 0002 0000 013912345678 0007 35 7E", jt::FrameCheck::Ok, 0x0002, false, "013912345678", 7, 0},
      // 2019 heartbeat: attributes 4000, version 01, phone BCD[10].
      {"2019 heartbeat", "7E 0002 4000 01 00000000013912345678 0007 74 7E", jt::FrameCheck::Ok, 0x0002, true,
       "00000000013912345678", 7, 0},
      // A body byte 7E travels as 7D 02, a 7D as 7D 01.
      {"escaped body", "7E 0001 0002 013912345678 0001 7D02 7D01 31 7E", jt::FrameCheck::Ok, 0x0001, false,
       "013912345678", 1, 2},
      {"check byte wrong", "7E 0002 0000 013912345678 0007 36 7E", jt::FrameCheck::BadCheck, 0, false, "", 0, 0},
      {"body shorter than said", "7E 0002 0003 013912345678 0007 AA BB 27 7E", jt::FrameCheck::BadLength, 0, false,
       "", 0, 0},
      {"cut inside the head", "7E 0002 0000 0139 BC 7E", jt::FrameCheck::Short, 0, false, "", 0, 0},
      {"phone not BCD", "7E 0002 0000 0A3912345678 0007 3E 7E", jt::FrameCheck::BadPhone, 0, false, "", 0, 0},
      {"package 0 of 2", "7E 0002 2000 013912345678 0007 0002 0000 17 7E", jt::FrameCheck::BadPackage, 0, false, "",
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frames = Split(Hex(c.bytes));
    ASSERT_EQ(frames.size(), 1u);
    jt::Message message;
    EXPECT_EQ(jt::DecodeFrame(frames[0].data(), frames[0].size(), message), c.check);
    if (c.check != jt::FrameCheck::Ok) continue;
    EXPECT_EQ(message.head.id, c.id);
    EXPECT_EQ(message.head.v2019, c.v2019);
    EXPECT_EQ(message.head.phone, c.phone);
    EXPECT_EQ(message.head.serial, c.serial);
    EXPECT_EQ(message.body.size(), c.bodyLength);
    EXPECT_EQ(jt::CanonicalPhone(message.head.phone), "013912345678");
  }
}

TEST(Jt808Frame, EncodedFramesComeBackWhole) {
  for (const bool v2019 : {false, true}) {
    // 1023 is the most that the ten length bits of the attributes can say, and 0 leaves a frame
    // without a body.
    for (const size_t length : {size_t{0}, size_t{1}, size_t{1023}}) {
      SCOPED_TRACE(testing::Message() << (v2019 ? "2019 " : "2013 ") << length);
      jt::Head head;
      head.id = 0x0200;
      head.v2019 = v2019;
      head.phone = "13912345678";
      head.serial = 0xFFFF;
      std::vector<uint8_t> body(length);
      // Every body byte needs an escape, so 1023 bytes travel as 2046. A flag left unescaped would
      // cut the frame and fail the count of one below.
      for (size_t i = 0; i < length; ++i) body[i] = static_cast<uint8_t>(i % 2 ? 0x7E : 0x7D);
      const auto frames = Split(jt::EncodeFrame(head, body));
      ASSERT_EQ(frames.size(), 1u);
      jt::Message message;
      ASSERT_EQ(jt::DecodeFrame(frames[0].data(), frames[0].size(), message), jt::FrameCheck::Ok);
      EXPECT_EQ(message.body, body);
      EXPECT_EQ(jt::CanonicalPhone(message.head.phone), "013912345678");
    }
  }
}

TEST(Jt808Frame, SplitterDropsJunkAndKeepsTheFramesAround) {
  jt::Head head;
  head.id = 0x0002;
  head.phone = "013912345678";
  const std::vector<uint8_t> good = jt::EncodeFrame(head, {});
  std::vector<uint8_t> stream = {0x01, 0x02, 0x03};  // before any flag
  stream.insert(stream.end(), good.begin(), good.end());
  stream.insert(stream.end(), {0x7E, 0x11, 0x7D, 0x05, 0x22, 0x7E});  // a bad escape
  std::vector<uint8_t> tooLong(jt::kMaxFrame + 10, 0x41);
  stream.push_back(0x7E);
  stream.insert(stream.end(), tooLong.begin(), tooLong.end());
  stream.push_back(0x7E);
  stream.insert(stream.end(), good.begin(), good.end());
  jt::FrameSplitter splitter;
  // Byte by byte, as a slow connection hands them over.
  for (const uint8_t byte : stream) splitter.Append(&byte, 1);
  std::vector<uint8_t> frame;
  int frames = 0;
  while (splitter.Next(frame)) ++frames;
  EXPECT_EQ(frames, 2);
  // 3 bytes before the first flag, 4 between the flags around the bad escape (11 7D 05 22), and
  // the long run, which is 10 bytes over kMaxFrame; the bound leaves those 10 open.
  EXPECT_GE(splitter.JunkBytes(), 3u + 4u + jt::kMaxFrame);
}

TEST(Jt808Packages, MessagesOfManyPackagesComeTogether) {
  jt::Head head;
  head.id = 0x1205;
  head.phone = "013912345678";
  head.serial = 65534;  // the serials wrap inside the message
  std::vector<uint8_t> body(2500);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7);
  const auto frames = jt::EncodeFrames(head, body);
  // Two bodies of at most 1023 bytes hold 2046, so 2500 bytes need a third package; the serials
  // are 65534, 65535 and 0.
  ASSERT_EQ(frames.size(), 3u);
  struct Case {
    const char* name;
    std::vector<int> order;  // indexes of frames to feed
    bool whole;
  };
  // The last case feeds three parts but only two different ones, which would fool an assembler
  // that counts arrivals instead of marking indexes.
  const Case cases[] = {
      {"in order", {0, 1, 2}, true},
      {"out of order", {2, 0, 1}, true},
      {"one missing", {0, 2}, false},
      {"a repeat does not complete it", {0, 0, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jt::PackageAssembler assembler;
    std::optional<jt::Message> whole;
    for (const int index : c.order) {
      const auto split = Split(frames[static_cast<size_t>(index)]);
      jt::Message part;
      ASSERT_EQ(jt::DecodeFrame(split[0].data(), split[0].size(), part), jt::FrameCheck::Ok);
      EXPECT_FALSE(whole.has_value());
      whole = assembler.Add(std::move(part), 0);
    }
    ASSERT_EQ(whole.has_value(), c.whole);
    if (whole) {
      EXPECT_EQ(whole->body, body);
      // The whole message bears the serial of its first package, whichever came last; in the
      // second case the last one fed has serial 65535.
      EXPECT_EQ(whole->head.serial, 65534);
    }
  }
}

TEST(Jt808Packages, OldAndOversizedMessagesAreDropped) {
  jt::PackageAssembler assembler;
  jt::Message part;
  part.head.id = 0x0704;
  part.head.packageCount = 2;
  part.head.packageIndex = 1;
  part.body.assign(100, 0);
  EXPECT_FALSE(assembler.Add(jt::Message(part), 0));
  part.head.packageIndex = 2;
  part.head.serial = 1;
  // Too late: package 1 was forgotten, so package 2 alone completes nothing.
  EXPECT_FALSE(assembler.Add(jt::Message(part), jt::PackageAssembler::kMaxAgeMs + 1));
  part.head.packageCount = 60000;  // more than any bounded message holds
  EXPECT_FALSE(assembler.Add(jt::Message(part), 0));
  EXPECT_GE(assembler.Dropped(), 2u);
}

TEST(Jt808Messages, BodiesOfBothEditions) {
  for (const bool v2019 : {false, true}) {
    SCOPED_TRACE(v2019 ? "2019" : "2013");
    jt::Registration registration;
    registration.province = 44;
    registration.city = 300;
    registration.maker = "LUMO1";
    registration.model = "SIM-MDVR";
    registration.terminalId = "T000001";
    registration.plateColour = 1;
    // The literal is in two pieces because a hex escape takes in every hex digit that follows, so
    // the B and the digits would otherwise join the C1. The plate is 2 + 6 = 8 bytes.
    registration.plate = "\xD4\xC1" "B12345";  // GBK
    jt::Registration back;
    ASSERT_TRUE(jt::Decode(jt::Encode(registration, v2019), v2019, back));
    EXPECT_EQ(back.maker, "LUMO1");
    EXPECT_EQ(back.model, "SIM-MDVR");
    EXPECT_EQ(back.plate, registration.plate);
    // The sums go in field order: 4 bytes for province and city, then maker, model, terminal ID, 1
    // for the colour and 8 for this plate. That makes 84 bytes for 2019 and 45 for 2013.
    EXPECT_EQ(jt::Encode(registration, v2019).size(), v2019 ? 4u + 11 + 30 + 30 + 1 + 8 : 4u + 5 + 20 + 7 + 1 + 8);

    jt::Authentication auth{"A1B2C3", "123456789012345", "1.0"};
    jt::Authentication authBack;
    ASSERT_TRUE(jt::Decode(jt::Encode(auth, v2019), v2019, authBack));
    EXPECT_EQ(authBack.code, "A1B2C3");
    // A code with a control byte, or none, is refused.
    EXPECT_FALSE(jt::Decode(jt::Encode(jt::Authentication{"A\x01", "", ""}, v2019), v2019, authBack));
    EXPECT_FALSE(jt::Decode(jt::Encode(jt::Authentication{"", "", ""}, v2019), v2019, authBack));
  }
}

TEST(Jt808Messages, PositionsSingleAndBatched) {
  jt::Position position;
  position.status = 0x2 | 0x4 | 0x8;  // located, south, west
  position.latitude = 33123456;
  position.longitude = 151234567;
  position.altitude = 120;
  position.speed = 605;
  position.direction = 359;
  position.time = {2027, 1, 4, 23, 59, 58};
  std::vector<uint8_t> body = jt::Encode(position);
  body.insert(body.end(), {0x01, 0x04, 0x00, 0x00, 0x12, 0x34});  // mileage item
  jt::Position back;
  ASSERT_TRUE(jt::Decode(body, back));
  // Coordinates travel as millionths of a degree without a sign, and the south and west bits
  // supply it: 33123456 with bit 0x4 set reads as -33.123456.
  EXPECT_DOUBLE_EQ(back.Latitude(), -33.123456);
  EXPECT_DOUBLE_EQ(back.Longitude(), -151.234567);
  EXPECT_EQ(back.time, position.time);
  body.push_back(0x02);  // an item cut after its id
  EXPECT_FALSE(jt::Decode(body, back));
  std::vector<uint8_t> badTime = jt::Encode(position);
  // With no extra items the body ends in six BCD time bytes, 27 01 04 23 59 58, so the fifth from
  // the end is the month. 0x13 is good BCD, which leaves it to the range check to refuse it.
  badTime[badTime.size() - 5] = 0x13;  // month 13
  EXPECT_FALSE(jt::Decode(badTime, back));

  std::vector<jt::Position> batch;
  ASSERT_TRUE(jt::DecodeBatch(jt::EncodeBatch({position, position, position}, 1), batch));
  EXPECT_EQ(batch.size(), 3u);
  std::vector<uint8_t> cut = jt::EncodeBatch({position, position}, 0);
  cut.pop_back();
  EXPECT_FALSE(jt::DecodeBatch(cut, batch));
}

TEST(Jt808Messages, VideoCommandsAndAnswers) {
  jt::LiveRequest live{{"127.0.0.1", 7611, 7611}, 2, 0, 1};
  jt::LiveRequest liveBack;
  ASSERT_TRUE(jt::Decode(jt::Encode(live), liveBack));
  EXPECT_EQ(liveBack.server.host, "127.0.0.1");
  EXPECT_EQ(liveBack.channel, 2);
  EXPECT_EQ(liveBack.stream, 1);

  jt::ResourceList list;
  list.serial = 9;
  for (int i = 0; i < 3; ++i) {
    jt::ResourceItem item;
    item.channel = static_cast<uint8_t>(i + 1);
    item.begin = {2027, 1, 4, 8, 0, 0};
    item.end = {2027, 1, 4, 8, 10, i};
    item.size = 1000u * static_cast<uint32_t>(i);
    list.items.push_back(item);
  }
  std::vector<uint8_t> body = jt::Encode(list);
  EXPECT_EQ(body.size(), 6u + 3 * 28);
  jt::ResourceList listBack;
  ASSERT_TRUE(jt::Decode(body, listBack));
  ASSERT_EQ(listBack.items.size(), 3u);
  EXPECT_EQ(listBack.items[2].end.second, 2);
  // A count that the body cannot hold is refused before anything is allocated for it.
  body[2] = 0x7F;
  EXPECT_FALSE(jt::Decode(body, listBack));

  jt::PlaybackControl seek{1, jt::kPlaybackSeek, 0, {2027, 1, 4, 8, 5, 0}};
  jt::PlaybackControl seekBack;
  ASSERT_TRUE(jt::Decode(jt::Encode(seek), seekBack));
  EXPECT_EQ(seekBack.seekTo, seek.seekTo);

  jt::AvAttributes attributes;
  attributes.maxVideoChannels = 4;
  jt::AvAttributes attributesBack;
  ASSERT_TRUE(jt::Decode(jt::Encode(attributes), attributesBack));
  EXPECT_EQ(attributesBack.maxVideoChannels, 4);
}

TEST(Jt808Time, EpochAndBackInTheStandardsZone) {
  const jt::BcdTime time{2027, 1, 5, 7, 30, 15};
  const int64_t epoch = jt::TimeToEpoch(time, jt::kStandardZoneHours);
  EXPECT_EQ(epoch, 1799134215 - 8 * 3600);  // 2027-01-05 07:30:15 UTC minus eight hours
  EXPECT_EQ(jt::EpochToTime(epoch, jt::kStandardZoneHours), time);
  // 07:30 at UTC+8 is 23:30 of the day before in UTC, so the day goes back from 5 to 4.
  EXPECT_EQ(jt::EpochToTime(epoch, 0).day, 4);
}

TEST(Jt1078Stream, PacketsOfEveryKind) {
  struct Case {
    const char* name;
    jt::DataType type;
    size_t headBytes;
  };
  // The head takes 16 bytes up to the type and 2 for the body length, which gives 18. Audio adds
  // an 8-byte timestamp for 26, and video adds two 2-byte intervals for 30.
  const Case cases[] = {{"I frame", jt::DataType::VideoI, 30},
                        {"audio", jt::DataType::Audio, 26},
                        {"transparent", jt::DataType::Transparent, 18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t body[5] = {1, 2, 3, 4, 5};
    jt::Packet packet;
    packet.sim = "013912345678";
    packet.channel = 3;
    packet.type = c.type;
    packet.timestampMs = 123456789;
    packet.body = body;
    packet.length = 5;
    std::vector<uint8_t> bytes;
    jt::AppendPacket(packet, bytes);
    ASSERT_EQ(bytes.size(), c.headBytes + 5);
    EXPECT_EQ(bytes[0], 0x30);
    EXPECT_EQ(bytes[3], 0x64);
    jt::Packet back;
    size_t consumed = 0;
    ASSERT_EQ(jt::ParsePacket(bytes.data(), bytes.size(), back, consumed), jt::PacketCheck::Ok);
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(back.sim, "013912345678");
    EXPECT_EQ(back.channel, 3);
    EXPECT_EQ(back.timestampMs, c.type == jt::DataType::Transparent ? 0u : 123456789u);
    EXPECT_EQ(std::memcmp(back.body, body, 5), 0);
    // Every prefix, the empty one included, has to ask for more, since a stream can pause at any
    // byte. Bad here would make a reader throw away the start of a good packet.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
      EXPECT_EQ(jt::ParsePacket(bytes.data(), cut, back, consumed), jt::PacketCheck::NeedMore) << cut;
  }
  // A head alone, 30 bytes, whose length field 03B7 is one over the 950 allowed. The answer is Bad
  // and not NeedMore, so the length is judged without waiting for the body.
  const std::vector<uint8_t> longBody = Hex("30316364 81 62 0001 013912345678 01 00 0000000000000001 0000 0000 03B7");
  jt::Packet back;
  size_t consumed = 0;
  EXPECT_EQ(jt::ParsePacket(longBody.data(), longBody.size(), back, consumed), jt::PacketCheck::Bad);  // 951 bytes
}

TEST(Jt1078Stream, FramesSplitIntoPacketsAndBack) {
  struct Case {
    const char* name;
    size_t length;
    std::vector<size_t> dropPacket;  // packets lost on the way
    bool whole;
  };
  // At 950 body bytes a packet, 951 bytes make 2 packets, 5000 make 6 and 200000 make 211. The
  // lost cases take out index 2 and index 0, which covers both a gap and a missing start.
  const Case cases[] = {
      {"one packet", 950, {}, true},
      {"two packets", 951, {}, true},
      {"many packets", 200000, {}, true},
      {"middle lost", 5000, {2}, false},
      {"first lost", 5000, {0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> frame(c.length);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i);
    jt::Packet head;
    head.sim = "013912345678";
    head.type = jt::DataType::VideoP;
    head.timestampMs = 40;
    // Starts near the top so that the 211-packet frame runs past 65535 and on from 0, which must
    // not look like a loss.
    uint16_t sequence = 65530;
    std::vector<uint8_t> stream = jt::PacketizeFrame(head, frame.data(), frame.size(), sequence);
    // A sound packet after the first package must not break the video frame.
    jt::Packet sound = head;
    sound.type = jt::DataType::Audio;
    const uint8_t soundBody[4] = {9, 9, 9, 9};
    sound.body = soundBody;
    sound.length = 4;
    std::vector<uint8_t> audio;
    jt::AppendPacket(sound, audio);
    // The end of the first video packet: 30 head bytes plus its body, so 980 for a 951-byte frame.
    // With 950 bytes that is the end of the stream, and the sound comes last.
    const size_t firstPacket = 30 + std::min(c.length, jt::kMaxPacketBody);
    stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(firstPacket), audio.begin(), audio.end());
    jt::PacketSplitter splitter;
    // The seam can fall inside a packet, which the splitter must then hold: the 951-byte frame
    // makes a stream of 1041 bytes, handed over as 520 and 521.
    splitter.Append(stream.data(), stream.size() / 2);
    jt::FrameAssembler assembler;
    std::vector<std::vector<uint8_t>> frames;
    size_t index = 0;
    const auto drain = [&] {
      jt::Packet packet;
      while (splitter.Next(packet)) {
        // The && skips index++ for sound, so index counts video packets only, across both drain
        // calls, and dropPacket uses the same numbering.
        const bool dropped =
            packet.type != jt::DataType::Audio &&
            std::find(c.dropPacket.begin(), c.dropPacket.end(), index++) != c.dropPacket.end();
        const jt::FrameAssembler::Frame* done = nullptr;
        // A dropped packet is withheld without notice, so the assembler has to find the loss from
        // the packets it does get. The type test keeps a finished sound frame out of the count.
        if (!dropped && assembler.Add(packet, done) && done->type == jt::DataType::VideoP) frames.push_back(done->data);
      }
    };
    drain();
    splitter.Append(stream.data() + stream.size() / 2, stream.size() - stream.size() / 2);
    drain();
    ASSERT_EQ(frames.size(), c.whole ? 1u : 0u);
    if (c.whole) {
      EXPECT_EQ(frames[0], frame);
    }
  }
}

TEST(Jt1078Stream, JunkBeforeAndBetweenPacketsIsSkipped) {
  const uint8_t body[3] = {7, 8, 9};
  jt::Packet packet;
  packet.sim = "013912345678";
  packet.type = jt::DataType::Audio;
  packet.body = body;
  packet.length = 3;
  std::vector<uint8_t> stream = {'0', '1', 'c', 0x00, 0xFF};  // a head cut short, then junk
  jt::AppendPacket(packet, stream);
  stream.insert(stream.end(), {0x30, 0x31, 0x63, 0x64, 0x00});  // a head with a bad RTP byte
  jt::AppendPacket(packet, stream);
  jt::PacketSplitter splitter;
  splitter.Append(stream.data(), stream.size());
  int packets = 0;
  for (jt::Packet got; splitter.Next(got);) ++packets;
  EXPECT_EQ(packets, 2);
  // Five bytes from each piece of junk. In the second the four marker bytes are right and the
  // fifth is not, so the splitter has to give up that head and still find the packet starting
  // right behind it.
  EXPECT_EQ(splitter.JunkBytes(), 10u);
}

}  // namespace
