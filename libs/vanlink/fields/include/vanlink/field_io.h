#pragma once

// The field walkers of Lumo's two protocols (the unit protocol, little-endian, and
// JT/T 808/1078, big-endian). Every message lists its fields once, in order, in a
// function template over a walker:
//
//   template <class Io> void Fields(Io& io, FieldsOf<Io, LiveStart>& m) {
//     io.Num(m.channel);
//     io.Num(m.stream);
//     io.Require([&] { return m.channel < 8 && m.stream < 2; });
//   }
//
// FieldWriter walks the list to put a message on the wire, FieldReader to take one off;
// a number's width is the width of its member's type. The reader never trusts a length:
// a field that is not all there, a count the bytes cannot hold, or a Require that does
// not hold fails it, and every later field reads nothing. Fields of a protocol's own
// (texts, BCD) are free functions over both walkers, beside that protocol's messages.
// One thread at a time per walker.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace vanlink {

// A message as a walker sees it: read-only to the writer, filled in by the reader.
template <class Io, class T>
using FieldsOf = std::conditional_t<Io::kWriting, const T, T>;

template <class T>
concept WireNumber = std::is_integral_v<T> || std::is_enum_v<T>;

template <lumo::ByteOrder Order>
class FieldWriter {
 public:
  static constexpr bool kWriting = true;

  template <WireNumber T>
  void Num(const T& value) {
    m_out.Uint(static_cast<uint64_t>(value), static_cast<int>(sizeof(T)));
  }
  void Bytes(const void* data, size_t length) { m_out.Bytes(data, length); }
  // Bytes every message of a kind starts with (a magic); the reader checks them.
  void Tag(const char* tag, size_t length) { m_out.Bytes(tag, length); }
  // Reserved bytes: written as zeros, skipped when read.
  void Reserved(size_t length) { m_out.Zeros(length); }
  // What a reader requires of the values; a writer sends what it is given.
  template <class Check>
  void Require(Check&&) {}

  // The number of items, as a Count (the type of maxItems); their fields follow with
  // Items or SizedItems, other fields may come between.
  template <class Item, WireNumber Count>
  void CountOf(const std::vector<Item>& items, Count /*maxItems*/, size_t /*minItemBytes*/) {
    Num(static_cast<Count>(items.size()));
  }
  template <class Item>
  void Items(const std::vector<Item>& items) {
    for (const Item& item : items) Fields(*this, item);
  }
  // Each item behind its length in bytes, a Length.
  template <class Item, WireNumber Length>
  void SizedItems(const std::vector<Item>& items, Length) {
    for (const Item& item : items) {
      const size_t at = m_out.Size();
      Num(Length{0});
      Fields(*this, item);
      m_out.UintAt(at, m_out.Size() - at - sizeof(Length), static_cast<int>(sizeof(Length)));
    }
  }

  std::vector<uint8_t> Take() { return std::move(m_out.Result()); }

 private:
  lumo::ByteWriterOf<Order> m_out;
};

template <lumo::ByteOrder Order>
class FieldReader {
 public:
  static constexpr bool kWriting = false;

  explicit FieldReader(std::span<const uint8_t> bytes) : m_in(bytes) {}

  template <WireNumber T>
  void Num(T& value) {
    value = static_cast<T>(m_in.Uint(static_cast<int>(sizeof(T))));
  }
  // The next length bytes, consumed; null (and failed) when they are not all there.
  const uint8_t* Bytes(size_t length) { return Ok() ? m_in.Bytes(length) : nullptr; }
  void Tag(const char* tag, size_t length) {
    const uint8_t* at = Bytes(length);
    Require([&] { return std::equal(tag, tag + length, at); });
  }
  void Reserved(size_t length) { Bytes(length); }
  template <class Check>
  void Require(Check&& check) {
    if (Ok() && !check()) m_valid = false;
  }

  template <class Item, WireNumber Count>
  void CountOf(std::vector<Item>& items, Count maxItems, size_t minItemBytes) {
    Count count{};
    Num(count);
    // A count the bytes cannot hold is refused before anything is made for it.
    Require([&] { return count <= maxItems && size_t{count} * minItemBytes <= Remaining(); });
    if (Ok()) items.resize(count);
  }
  template <class Item>
  void Items(std::vector<Item>& items) {
    for (Item& item : items) {
      if (!Ok()) return;
      Fields(*this, item);
    }
  }
  template <class Item, WireNumber Length>
  void SizedItems(std::vector<Item>& items, Length) {
    for (Item& item : items) {
      Length length{};
      Num(length);
      const uint8_t* at = Bytes(length);
      if (!at) return;
      FieldReader inner(std::span<const uint8_t>(at, length));
      Fields(inner, item);
      Require([&] { return inner.Done(); });
    }
  }

  bool Ok() const { return m_valid && m_in.Ok(); }
  // One whole message: every field there and valid, nothing left over.
  bool Done() const { return m_valid && m_in.Done(); }
  size_t Remaining() const { return m_in.Remaining(); }

 private:
  lumo::ByteReaderOf<Order> m_in;
  bool m_valid = true;  // false once a Require failed
};

// The bytes of one message, from its field list (context: what the layout depends on,
// passed on to Fields).
template <lumo::ByteOrder Order, class T, class... Context>
std::vector<uint8_t> WriteFields(const T& value, const Context&... context) {
  FieldWriter<Order> io;
  Fields(io, value, context...);
  return io.Take();
}

// True, and value filled in, when bytes hold exactly one valid message; value is left
// as it was otherwise.
template <lumo::ByteOrder Order, class T, class... Context>
bool ReadFields(std::span<const uint8_t> bytes, T& value, const Context&... context) {
  FieldReader<Order> io(bytes);
  T read{};
  Fields(io, read, context...);
  if (!io.Done()) return false;
  value = std::move(read);
  return true;
}

}  // namespace vanlink
