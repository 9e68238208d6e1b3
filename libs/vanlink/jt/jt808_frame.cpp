#include "vanlink/jt/jt808_frame.h"

#include "vanlink/jt/jt_bcd.h"

namespace jt {

namespace {

constexpr uint16_t kLengthMask = 0x03FF, kPackagedBit = 1 << 13, kVersionBit = 1 << 14;

uint8_t Check(const uint8_t* data, size_t length) {
  uint8_t check = 0;
  for (size_t i = 0; i < length; ++i) check ^= data[i];
  return check;
}

}  // namespace

const char* FrameCheckText(FrameCheck check) {
  switch (check) {
    case FrameCheck::Ok: return "ok";
    case FrameCheck::Short: return "shorter than its head";
    case FrameCheck::BadCheck: return "check byte wrong";
    case FrameCheck::BadLength: return "body length wrong";
    case FrameCheck::BadPhone: return "phone number not BCD";
    case FrameCheck::BadPackage: return "package number wrong";
  }
  return "?";
}

FrameCheck DecodeFrame(const uint8_t* data, size_t length, Message& message) {
  if (length < 13) return FrameCheck::Short;
  if (Check(data, length - 1) != data[length - 1]) return FrameCheck::BadCheck;
  lumo::BeReader reader(data, length - 1);
  Head head;
  head.id = reader.U16();
  const uint16_t attributes = reader.U16();
  head.v2019 = (attributes & kVersionBit) != 0;
  head.encryption = static_cast<uint8_t>(attributes >> 10 & 0x07);
  if (head.v2019) head.protocolVersion = reader.U8();
  if (!ReadBcd(reader, head.v2019 ? kPhoneBcd2019 : kPhoneBcd2013, head.phone))
    return reader.Ok() ? FrameCheck::BadPhone : FrameCheck::Short;
  head.serial = reader.U16();
  if (attributes & kPackagedBit) {
    head.packageCount = reader.U16();
    head.packageIndex = reader.U16();
    if (reader.Ok() && (head.packageCount == 0 || head.packageIndex == 0 || head.packageIndex > head.packageCount))
      return FrameCheck::BadPackage;
  }
  if (!reader.Ok()) return FrameCheck::Short;
  if (reader.Remaining() != (attributes & kLengthMask)) return FrameCheck::BadLength;
  const uint8_t* body = reader.Bytes(reader.Remaining());
  message.head = std::move(head);
  message.body.assign(body, body + (attributes & kLengthMask));
  return FrameCheck::Ok;
}

std::vector<uint8_t> EncodeFrame(const Head& head, const std::vector<uint8_t>& body) {
  const size_t length = body.size() < kMaxBody ? body.size() : kMaxBody;
  lumo::BeWriter writer;
  writer.U16(head.id);
  uint16_t attributes = static_cast<uint16_t>(length) | static_cast<uint16_t>((head.encryption & 0x07) << 10);
  if (head.packageCount) attributes |= kPackagedBit;
  if (head.v2019) attributes |= kVersionBit;
  writer.U16(attributes);
  if (head.v2019) writer.U8(head.protocolVersion);
  WriteBcd(writer, head.phone, head.v2019 ? kPhoneBcd2019 : kPhoneBcd2013);
  writer.U16(head.serial);
  if (head.packageCount) {
    writer.U16(head.packageCount);
    writer.U16(head.packageIndex);
  }
  writer.Bytes(body.data(), length);
  std::vector<uint8_t>& plain = writer.Result();
  plain.push_back(Check(plain.data(), plain.size()));
  std::vector<uint8_t> frame;
  frame.reserve(plain.size() + plain.size() / 8 + 2);
  frame.push_back(kFlag);
  for (const uint8_t byte : plain) {
    if (byte == kFlag || byte == kEscape) {
      frame.push_back(kEscape);
      frame.push_back(byte == kFlag ? 0x02 : 0x01);
    } else {
      frame.push_back(byte);
    }
  }
  frame.push_back(kFlag);
  return frame;
}

std::vector<std::vector<uint8_t>> EncodeFrames(const Head& head, const std::vector<uint8_t>& body) {
  if (body.size() <= kMaxBody) return {EncodeFrame(head, body)};
  const size_t count = (body.size() + kMaxBody - 1) / kMaxBody;
  std::vector<std::vector<uint8_t>> frames;
  for (size_t i = 0; i < count; ++i) {
    Head part = head;
    part.serial = static_cast<uint16_t>(head.serial + i);
    part.packageCount = static_cast<uint16_t>(count);
    part.packageIndex = static_cast<uint16_t>(i + 1);
    const auto begin = body.begin() + static_cast<std::ptrdiff_t>(i * kMaxBody);
    const auto end = i + 1 == count ? body.end() : begin + static_cast<std::ptrdiff_t>(kMaxBody);
    frames.push_back(EncodeFrame(part, std::vector<uint8_t>(begin, end)));
  }
  return frames;
}

std::string CanonicalPhone(const std::string& digits) {
  size_t start = 0;
  while (digits.size() - start > 12 && digits[start] == '0') ++start;
  return digits.substr(start);
}

void FrameSplitter::Append(const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = data[i];
    if (byte == kFlag) {
      // A flag ends the frame in progress and may begin the next: "7E ... 7E 7E ... 7E"
      // and "7E ... 7E ... 7E" are both seen from terminals.
      if (m_inFrame && !m_pending.empty()) {
        if (m_broken || m_escape)
          m_junk += m_pending.size();
        else
          m_ready.push_back(std::move(m_pending));
      }
      m_pending.clear();
      m_inFrame = true;
      m_escape = false;
      m_broken = false;
      continue;
    }
    if (!m_inFrame) {
      ++m_junk;
      continue;
    }
    if (m_broken) {
      ++m_junk;
      continue;
    }
    if (m_escape) {
      m_escape = false;
      if (byte == 0x01 || byte == 0x02) {
        m_pending.push_back(byte == 0x01 ? kEscape : kFlag);
      } else {
        m_broken = true;
        m_junk += m_pending.size() + 1;
        m_pending.clear();
        continue;
      }
    } else if (byte == kEscape) {
      m_escape = true;
      continue;
    } else {
      m_pending.push_back(byte);
    }
    if (m_pending.size() > kMaxFrame) {  // no flag came in time: not a frame of the standard
      m_broken = true;
      m_junk += m_pending.size();
      m_pending.clear();
    }
  }
}

bool FrameSplitter::Next(std::vector<uint8_t>& frame) {
  if (m_readyAt >= m_ready.size()) {
    m_ready.clear();
    m_readyAt = 0;
    return false;
  }
  frame = std::move(m_ready[m_readyAt++]);
  return true;
}

}  // namespace jt
