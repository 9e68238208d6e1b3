// The bytes on the wire of every message of both protocols, written down once: each
// message encodes to exactly these bytes, and these bytes decode to a message that
// encodes to them again. A change to a field list that moves a byte fails here.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vanlink/jt/jt808_messages.h"
#include "vanlink/wire.h"

namespace {

// Writes capital digits only, so the expected texts must use capitals too, as they are compared as
// strings.
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (const uint8_t byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

// Takes two digits at a time; a single digit left at the end is ignored. std::stoi throws on a
// pair that does not start with a hex digit.
std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t at = 0; at + 1 < hex.size(); at += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
  return bytes;
}

// One row of a golden table. The message is encoded while the table is built, and again, which may
// be empty, does the way back from the expected bytes.
struct Case {
  const char* name;
  std::vector<uint8_t> encoded;
  std::string hex;
  // The bytes decoded and encoded again; empty when they do not decode.
  std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> again;
};

// Makes the round trip for a message whose Decode and Encode need nothing but the bytes and the
// value. Messages that need more have lambdas of their own in the tests.
template <class T>
std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> Again() {
  return [](const std::vector<uint8_t>& bytes) {
    T value;
    // Chosen when compiled: types that vanlink::Decode accepts go that way and the others go to
    // jt, so one template serves both protocols. Bytes that do not decode give an empty result,
    // which then differs from the expected text and fails the row.
    if constexpr (requires { vanlink::Decode(bytes, value); }) {
      return vanlink::Decode(bytes, value) ? vanlink::Encode(value) : std::vector<uint8_t>{};
    } else {
      return jt::Decode(bytes, value) ? jt::Encode(value) : std::vector<uint8_t>{};
    }
  };
}

// For messages whose layout depends on the edition, which has to be passed both to the decoding
// and to the encoding. The flag is captured by value because the function returned outlives this
// call.
template <class T>
std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> AgainInEdition(bool v2019) {
  return [v2019](const std::vector<uint8_t>& bytes) {
    T value;
    return jt::Decode(bytes, v2019, value) ? jt::Encode(value, v2019) : std::vector<uint8_t>{};
  };
}

void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared as hex text, so that a failure prints both sequences of bytes readably.
    EXPECT_EQ(Hex(c.encoded), c.hex);
    if (c.again) {
      // Starts from the written-down bytes and not from c.encoded, so a mistake in the encoder
      // cannot hide one in the decoder.
      EXPECT_EQ(Hex(c.again(Bytes(c.hex))), c.hex) << "decoded and encoded again";
    }
  }
}

// Numbers are little-endian here and a text follows its 16-bit length. Status -7 with "busy" is
// F9FFFFFF, 0400, then the four letters; in the search row the year 2026 is 0x07EA, written EA07,
// and second 86399 is 0x0001517F, written 7F510100.
TEST(ProtocolGolden, UnitProtocolMessages) {
  using namespace vanlink;
  const uint8_t data[] = {0xAA, 0xBB};
  const auto frameAgain = [](const std::vector<uint8_t>& bytes) {
    FrameView frame;
    return Decode(bytes, frame) ? EncodeFrame(frame.channel, frame.type, frame.pts, frame.data, frame.length)
                                : std::vector<uint8_t>{};
  };
  // The maximum of 4 applies both ways. "abcdef" is encoded as length 4 and "abcd", and that is
  // what has to come back.
  const auto textAgain = [](const std::vector<uint8_t>& bytes) {
    std::string text;
    return DecodeText(bytes, 4, text) ? EncodeText(text, 4) : std::vector<uint8_t>{};
  };
  // The answer is decoded against search ID 5, the one it was encoded with. Unlike the unit info
  // message it carries the fingerprint: length 0x40 and 64 times the letter f, 0x66, which makes
  // the 128 sixes.
  const auto answerAgain = [](const std::vector<uint8_t>& bytes) {
    UnitInfo unit;
    return DecodeSearchAnswer(bytes.data(), bytes.size(), 5, unit) ? EncodeSearchAnswer(5, unit)
                                                                    : std::vector<uint8_t>{};
  };
  const auto requestAgain = [](const std::vector<uint8_t>& bytes) {
    uint32_t id = 0;
    return DecodeSearchRequest(bytes.data(), bytes.size(), id) ? EncodeSearchRequest(id) : std::vector<uint8_t>{};
  };
  const auto messageAgain = [](const std::vector<uint8_t>& bytes) {
    Head head;
    // ParseHead gets only a pointer and cannot know how many bytes there are, so the length is
    // checked first.
    if (bytes.size() < kHeadSize || ParseHead(bytes.data(), head) != HeadCheck::Ok) return std::vector<uint8_t>{};
    // Everything behind the head is passed on as payload, and the length in the new head has to
    // come out as before.
    return EncodeMessage(head.kind, head.session, head.request,
                         std::vector<uint8_t>(bytes.begin() + kHeadSize, bytes.end()));
  };
  Check({
      {"unit info (its fingerprint travels in discovery only)",
       Encode(UnitInfo{"BUS-12", -3, "http://u/", "127.0.0.5", "ignored"}),
       "06004255532D3132FD0900687474703A2F2F752F09003132372E302E302E35", Again<UnitInfo>()},
      {"status", Encode(Status{-7, "busy"}), "F9FFFFFF040062757379", Again<Status>()},
      {"login", Encode(Login{SessionKind::Playback, "admin", "pw"}), "04050061646D696E02007077", Again<Login>()},
      {"live start", Encode(LiveStart{7, 1}), "0701", Again<LiveStart>()},
      {"search", Encode(SearchRequest{{2026, 12, 31, 86399}, {2027, 1, 2, 3}, 2, -1}),
       "EA070C1F7F510100EB0701020300000002FFFFFFFF", Again<SearchRequest>()},
      {"record entry", Encode(RecordEntry{"a/b.cv1", 0x81, 2026, 12, 31, 86000, 100}),
       "0700612F622E63763181000000EA070C1FF04F010064000000", Again<RecordEntry>()},
      {"play start", Encode(PlayStart{"x.264", 0xFF, 1000, 0x01020304}), "0500782E323634FF000000E803000004030201",
       Again<PlayStart>()},
      {"position", Encode(PositionReport{0x0102030405060708ULL, "$GP\r\n"}), "080706050403020105002447500D0A",
       Again<PositionReport>()},
      {"frame", EncodeFrame(3, -2, 0x1122334455ULL, data, 2), "03FEFFFFFF5544332211000000AABB", frameAgain},
      {"config text cut at its maximum", EncodeText("abcdef", 4), "040061626364", textAgain},
      {"message head and payload", EncodeMessage(Kind::LiveReply, 0x01020304, 0x0A0B0C0D, {1, 2}),
       "0200000002310000040302010D0C0B0A0102", messageAgain},
      {"search request", EncodeSearchRequest(0xDEADBEEF), "564C4E4B02010000EFBEADDE", requestAgain},
      {"search answer", EncodeSearchAnswer(5, UnitInfo{"ID", 4, "", "", std::string(64, 'f')}),
       "564C4E4B02020000050000000200494404000000004000" + std::string(128, '6'), answerAgain},
  });
}

// Numbers are big-endian here, unlike in the unit protocol: 300 is 012C. Dates are two decimal
// digits a byte without the century, so 4 January 2027 is 270104.
TEST(ProtocolGolden, Jt808Bodies) {
  // The same registration is encoded in both editions. Maker, model and terminal ID take 5, 20 and
  // 7 bytes in the 2013 edition and 11, 30 and 30 in the 2019 one, filled up with zeros behind the
  // text. The plate comes last with no length of its own, in its GBK bytes.
  jt::Registration registration{44, 300, "LUMO1", "SIM", "T01", 1, "\xD4\xC1" "B1"};
  const jt::Position position{1, 0x0E, 33123456, 151234567, 120, 605, 359, {2027, 1, 4, 23, 59, 58}};
  // Only two fields are set; the other bytes of the expected text come from the defaults of the
  // struct, so changing a default fails the row as well.
  jt::AvAttributes attributes;
  attributes.maxVideoChannels = 4;
  attributes.audioFrameLength = 0x0140;
  jt::ResourceItem item;
  item.channel = 2;
  item.begin = {2027, 1, 4, 8, 0, 0};
  item.end = {2027, 1, 4, 8, 10, 5};
  item.alarms = 3;
  item.size = 0x10000;
  // 28 bytes, used on their own and twice in the batch, where each copy follows its length, 001C.
  // The latitude 33123456 is 01F96C80.
  const std::string positionHex = "000000010000000E01F96C800903A8070078025D0167270104235958";
  // Decoding a batch gives back the positions only, so the batch type, 1, is supplied again for
  // the encoding.
  const auto batchAgain = [](const std::vector<uint8_t>& bytes) {
    std::vector<jt::Position> positions;
    return jt::DecodeBatch(bytes, positions) ? jt::EncodeBatch(positions, 1) : std::vector<uint8_t>{};
  };
  Check({
      {"general reply", jt::Encode(jt::GeneralReply{0x1234, 0x0200, 3}), "1234020003", Again<jt::GeneralReply>()},
      {"registration 2013", jt::Encode(registration, false),
       "002C012C4C554D4F3153494D00000000000000000000000000000000005430310000000001D4C14231",
       AgainInEdition<jt::Registration>(false)},
      {"registration 2019", jt::Encode(registration, true),
       "002C012C4C554D4F3100000000000053494D" + std::string(54, '0') + "543031" + std::string(54, '0') +
           "01D4C14231",
       AgainInEdition<jt::Registration>(true)},
      {"registration reply", jt::Encode(jt::RegistrationReply{9, 0, "CODE1"}), "000900434F444531",
       Again<jt::RegistrationReply>()},
      {"registration refused", jt::Encode(jt::RegistrationReply{9, 4, ""}), "000904",
       Again<jt::RegistrationReply>()},
      {"authentication 2013", jt::Encode(jt::Authentication{"AB12", "", ""}, false), "41423132",
       AgainInEdition<jt::Authentication>(false)},
      {"authentication 2019", jt::Encode(jt::Authentication{"AB12", "86", "1.0"}, true),
       "04414231323836" + std::string(26, '0') + "312E30" + std::string(34, '0'),
       AgainInEdition<jt::Authentication>(true)},
      {"position", jt::Encode(position), positionHex, Again<jt::Position>()},
      {"position batch", jt::EncodeBatch({position, position}, 1), "000201001C" + positionHex + "001C" + positionHex,
       batchAgain},
      {"audio and video attributes", jt::Encode(attributes), "00010001014000620004", Again<jt::AvAttributes>()},
      {"live request", jt::Encode(jt::LiveRequest{{"127.0.0.1", 7611, 7612}, 2, 0, 1}),
       "093132372E302E302E311DBB1DBC020001", Again<jt::LiveRequest>()},
      {"live control", jt::Encode(jt::LiveControl{2, 1, 0, 1}), "02010001", Again<jt::LiveControl>()},
      {"resource query",
       jt::Encode(jt::ResourceQuery{0, {2027, 1, 4, 8, 0, 0}, {2027, 1, 4, 9, 30, 0}, 0x0102030405060708ULL, 0, 1, 2}),
       "002701040800002701040930000102030405060708000102", Again<jt::ResourceQuery>()},
      {"resource list", jt::Encode(jt::ResourceList{9, {item}}),
       "00090000000102270104080000270104081005000000000000000300010100010000", Again<jt::ResourceList>()},
      {"playback request",
       jt::Encode(jt::PlaybackRequest{{"h", 1, 2}, 3, 0, 1, 1, 0, 2, {2027, 1, 4, 8, 0, 0}, {2027, 1, 4, 8, 10, 0}}),
       "016800010002030001010002270104080000270104081000", Again<jt::PlaybackRequest>()},
      {"playback seek", jt::Encode(jt::PlaybackControl{1, 5, 0, {2027, 1, 4, 8, 5, 0}}), "010500270104080500",
       Again<jt::PlaybackControl>()},
      {"playback pause", jt::Encode(jt::PlaybackControl{1, 1, 0, {}}), "010100000101000000",
       Again<jt::PlaybackControl>()},
  });
  // A seek time of zeros (what other terminals send with commands that are no seek) is
  // taken as no time.
  jt::PlaybackControl control;
  // Only the decoding is checked. The pause row shows that a time left unset is encoded as
  // 000101000000, not as six zero bytes, so this form has no place in the round-trip table.
  EXPECT_TRUE(jt::Decode(Bytes("010100000000000000"), control));
}

}  // namespace
