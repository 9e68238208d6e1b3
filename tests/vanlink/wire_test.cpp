// The protocol's messages: what is sent reads back the same, and what is damaged,
// oversized or of another version is refused before anything is allocated for it.

#include <gtest/gtest.h>

#include "platform/byte_writer.h"
#include "vanlink/wire.h"

using namespace vanlink;

namespace {

// Builds a head of 4 + 1 + 1 + 2 + 4 + 4 = 16 bytes. The last three fields are the same for every
// caller, so the cases differ only in length, version and kind.
std::vector<uint8_t> HeadBytes(uint32_t length, uint8_t version, uint8_t kind) {
  lumo::LeWriter writer;
  writer.U32(length);
  writer.U8(version);
  writer.U8(kind);
  writer.U16(0);
  writer.U32(7);
  writer.U32(9);
  return writer.Result();
}

}  // namespace

TEST(Wire, PayloadsReadBackAsTheyWereWritten) {
  const UnitInfo unit{"BUS-12", 8, "http://unit/", "127.0.0.5", std::string(64, 'a')};
  UnitInfo unitBack;
  ASSERT_TRUE(Decode(Encode(unit), unitBack));
  EXPECT_EQ(unitBack.deviceId, unit.deviceId);
  EXPECT_EQ(unitBack.channels, 8);
  EXPECT_EQ(unitBack.webUrl, unit.webUrl);
  EXPECT_EQ(unitBack.address, unit.address);

  // The mask 0x81 sets bits 0 and 7, the lowest and highest of a byte. The end, 100, is smaller
  // than the 86000 before it, and the decoder has to accept that.
  const RecordEntry record{"2026/ch1.cv1", 0x81, 2026, 12, 31, 86000, 100};
  RecordEntry recordBack;
  ASSERT_TRUE(Decode(Encode(record), recordBack));
  EXPECT_EQ(recordBack.fileName, record.fileName);
  EXPECT_EQ(recordBack.channelMask, 0x81u);
  EXPECT_EQ(recordBack.endSecond, 100u);

  const uint8_t bytes[] = {0, 0, 0, 1, 0x65, 0xAA};
  FrameView frame;
  // The time stamp needs five bytes, so a field cut to 32 bits would show. The encoded bytes stay
  // in a variable that lasts to the end of the test, because frame.data may point into them.
  const std::vector<uint8_t> encoded = EncodeFrame(3, 0x63643030, 0x123456789AULL, bytes, sizeof bytes);
  ASSERT_TRUE(Decode(encoded, frame));
  EXPECT_EQ(frame.channel, 3);
  EXPECT_EQ(frame.type, 0x63643030);
  EXPECT_EQ(frame.pts, 0x123456789AULL);
  // Fatal on a mismatch, because the next check reads frame.length bytes through a bare pointer.
  ASSERT_EQ(frame.length, sizeof bytes);
  EXPECT_EQ(std::vector<uint8_t>(frame.data, frame.data + frame.length), std::vector<uint8_t>(bytes, bytes + 6));

  UnitInfo answer;
  const std::vector<uint8_t> datagram = EncodeSearchAnswer(42, unit);
  EXPECT_TRUE(DecodeSearchAnswer(datagram.data(), datagram.size(), 42, answer));
  EXPECT_EQ(answer.keyFingerprint, unit.keyFingerprint);
  // Each value breaks one rule: 63 characters are too few, capitals are refused at the right
  // length, and the last has 64 characters of which one is not a hex digit.
  for (const std::string& bad : {std::string(63, 'a'), std::string(64, 'A'), std::string(63, 'a') + "<"}) {
    UnitInfo claimed = unit;
    claimed.keyFingerprint = bad;
    const std::vector<uint8_t> bytes = EncodeSearchAnswer(42, claimed);
    EXPECT_FALSE(DecodeSearchAnswer(bytes.data(), bytes.size(), 42, answer)) << "fingerprint " << bad;
  }
  // The same datagram was accepted for request 42 above, so only the request number can cause this
  // refusal.
  EXPECT_FALSE(DecodeSearchAnswer(datagram.data(), datagram.size(), 43, answer)) << "an answer to another request";
  uint32_t id = 0;
  const std::vector<uint8_t> request = EncodeSearchRequest(77);
  EXPECT_TRUE(DecodeSearchRequest(request.data(), request.size(), id));
  EXPECT_EQ(id, 77u);
}

TEST(Wire, DamagedPayloadsAreRefused) {
  lumo::LeWriter longId;
  // The prefix agrees with the 37 letters that follow, so the text is refused for its size and not
  // for missing bytes.
  longId.U16(37);  // over the 36 bytes of a device ID
  for (int i = 0; i < 37; ++i) longId.U8('x');
  longId.U8(4);
  longId.U16(0);
  longId.U16(0);
  lumo::LeWriter zeroInText;
  zeroInText.U16(3);
  // The length is passed explicitly because the text has a zero byte in its middle, where a C
  // string would end.
  zeroInText.Bytes("a\0b", 3);
  zeroInText.U8(4);
  zeroInText.U16(0);
  zeroInText.U16(0);
  // One byte too many here and one too few below: a payload must be used up exactly. The last
  // case, {}, is an empty payload.
  std::vector<uint8_t> extra = Encode(UnitInfo{"A", 1, "", "", ""});
  extra.push_back(0);
  std::vector<uint8_t> shortened = Encode(UnitInfo{"ABC", 1, "url", "", ""});
  shortened.pop_back();
  const std::vector<uint8_t> cases[] = {longId.Result(), zeroInText.Result(), extra, shortened, {}};
  for (const auto& bytes : cases) {
    UnitInfo unit;
    EXPECT_FALSE(Decode(bytes, unit)) << bytes.size() << " bytes";
  }
  LiveStart start;
  // The other byte is 0 in both payloads, so each refusal comes from the one value that is out of
  // range.
  EXPECT_FALSE(Decode(std::vector<uint8_t>{8, 0}, start)) << "channel 8";
  EXPECT_FALSE(Decode(std::vector<uint8_t>{0, 2}, start)) << "stream 2";
  Login login;
  EXPECT_FALSE(Decode(Encode(Login{static_cast<SessionKind>(9), "u", "p"}), login)) << "session kind 9";
}

TEST(Wire, TheAssemblerChecksEveryHeadBeforeItWaitsForThePayload) {
  const struct {
    std::vector<uint8_t> head;
    MessageAssembler::Result expected;
  } cases[] = {
      {HeadBytes(0, 1, 0x70), MessageAssembler::Result::Version},                       // before TLS
      {HeadBytes(0, 3, 0x70), MessageAssembler::Result::Version},
      {HeadBytes(0, 2, 0x33), MessageAssembler::Result::Malformed},                     // unknown kind
      {HeadBytes(0xFFFFFFF0u, 2, 0x60), MessageAssembler::Result::Malformed},           // a frame of 4 GB
      {HeadBytes(MaxPayload(0x60) + 1, 2, 0x60), MessageAssembler::Result::Malformed},  // one byte too many
      {HeadBytes(3, 2, 0x70), MessageAssembler::Result::Malformed},                     // a keep-alive with a payload
      {HeadBytes(4, 2, 0x60), MessageAssembler::Result::NeedMore},                      // waits for its 4 bytes
  };
  for (const auto& test : cases) {
    MessageAssembler assembler;
    // Only the head is handed over. An assembler that waited for the payload before checking the
    // length would answer NeedMore for the oversized cases instead of Malformed.
    assembler.Append(test.head.data(), test.head.size());
    Message message;
    EXPECT_EQ(assembler.Next(message), test.expected);
  }
}

TEST(Wire, MessagesArriveWholeWhateverThePiecesTheyComeIn) {
  std::vector<uint8_t> stream;
  for (uint32_t i = 0; i < 5; ++i) {
    // Payloads of 0, 1000, 2000, 3000 and 4000 bytes, so an empty frame is covered too.
    const std::vector<uint8_t> payload(i * 1000, static_cast<uint8_t>(i));
    // Session i and request i + 100 differ in every message, so swapped fields or messages out of
    // order would be noticed below.
    const std::vector<uint8_t> message = EncodeMessage(Kind::Frame, i, i + 100, EncodeFrame(0, 1, i, payload.data(),
                                                                                               static_cast<uint32_t>(payload.size())));
    stream.insert(stream.end(), message.begin(), message.end());
  }
  // Pieces of 1 and 7 bytes split every 16-byte head, while one of 4096 can complete several
  // messages. That is why Next is called until it has no more to give.
  for (const size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
    MessageAssembler assembler;
    std::vector<Message> got;
    for (size_t at = 0; at < stream.size(); at += piece) {
      // The last piece is cut to what remains, since the stream's length need not be a multiple of
      // the piece.
      assembler.Append(stream.data() + at, std::min(piece, stream.size() - at));
      Message message;
      while (assembler.Next(message) == MessageAssembler::Result::Message) got.push_back(message);
    }
    // Fatal on a mismatch, because the loop below indexes got up to 4.
    ASSERT_EQ(got.size(), 5u) << "pieces of " << piece;
    for (uint32_t i = 0; i < 5; ++i) {
      EXPECT_EQ(got[i].head.session, i);
      EXPECT_EQ(got[i].head.request, i + 100);
      FrameView frame;
      ASSERT_TRUE(Decode(got[i].payload, frame));
      EXPECT_EQ(frame.length, i * 1000);
    }
  }
}

TEST(Wire, PositionReportsCarryPrintableSentencesOnly) {
  // Carriage return and line feed are accepted inside the text, while the values below show that
  // another control character, a tab and bytes above 0x7F are not.
  const PositionReport report{1700000000123456, "$GPRMC,x*00\r\n$GPGGA,y*00\r\n"};
  PositionReport back;
  ASSERT_TRUE(Decode(Encode(report), back));
  EXPECT_EQ(back.pts, report.pts);
  EXPECT_EQ(back.sentences, report.sentences);
  for (const std::string& bad : {std::string("$GP\x01RMC"), std::string("\xC3\xA9"), std::string("a\tb")}) {
    const std::vector<uint8_t> bytes = Encode(PositionReport{1, bad});
    EXPECT_FALSE(Decode(bytes, back)) << bad;
  }
  std::vector<uint8_t> extra = Encode(report);
  extra.push_back(0);
  EXPECT_FALSE(Decode(extra, back));
  Head head;
  // The limit for this kind is 10 bytes more than the longest text: exactly that length passes and
  // one byte more is too long. Kind 0x80 allows no payload, so a length of 1 already exceeds it.
  EXPECT_EQ(ParseHead(HeadBytes(10 + kMaxPositionText, kVersion, 0x82).data(), head), HeadCheck::Ok);
  EXPECT_EQ(ParseHead(HeadBytes(11 + kMaxPositionText, kVersion, 0x82).data(), head), HeadCheck::TooLong);
  EXPECT_EQ(ParseHead(HeadBytes(1, kVersion, 0x80).data(), head), HeadCheck::TooLong);
}
