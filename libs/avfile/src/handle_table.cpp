/*
 * Hands out int handles for open readers and writers, and finds a file again from its handle.
 * Adding and removing change a slot under m_lock, while look-ups read only the slot's atomics. The
 * order of the stores to those atomics lets a look-up that sees a live handle also see the pointer
 * that belongs to it.
 */
#include "handle_table.h"

#include "avfile/avfile.h"

namespace avfile {

namespace {
constexpr int SLOT_BITS = 11;  // slot + 1 in the low bits, the generation above
// Up to 1048575, which shifted by 11 still fits in 31 bits, so a handle stays a positive int as
// Find requires.
constexpr int MAX_GENERATION = (1 << (31 - SLOT_BITS)) - 1;
}  // namespace

CHandleTable::CHandleTable() : m_slots(new Slot[SLOTS]) {}

CHandleTable& TheHandles() {
  // Never destroyed: a thread may still close a file while the process ends.
  static CHandleTable* table = new CHandleTable();
  return *table;
}

int CHandleTable::AddLocked(std::unique_ptr<CAvFileReader> reader, std::unique_ptr<CAvFileWriter> writer) {
  for (int i = 0; i < SLOTS; ++i) {
    Slot& slot = m_slots[i];
    if (slot.reader || slot.writer) continue;
    // Slot 0 in generation 1 gives 1 << 11 | 1 = 2049; after one close the same slot gives 4097,
    // and 2049 is no longer found.
    const int handle = slot.generation << SLOT_BITS | (i + 1);
    slot.liveReader.store(reader.get(), std::memory_order_relaxed);
    slot.liveWriter.store(writer.get(), std::memory_order_relaxed);
    slot.reader = std::move(reader);
    slot.writer = std::move(writer);
    // Stored last, with release: a look-up whose acquire load sees this handle also sees the two
    // pointers stored above.
    slot.live.store(handle, std::memory_order_release);
    return handle;
  }
  // The parameters still own the file here, so a full table destroys it instead of giving it back.
  return AVFILE_E_TOOMANY;
}

int CHandleTable::Add(std::unique_ptr<CAvFileReader> reader) {
  std::lock_guard<std::mutex> lock(m_lock);
  return AddLocked(std::move(reader), nullptr);
}

int CHandleTable::Add(std::unique_ptr<CAvFileWriter> writer) {
  std::lock_guard<std::mutex> lock(m_lock);
  return AddLocked(nullptr, std::move(writer));
}

CHandleTable::Slot* CHandleTable::Find(int handle) {
  if (handle <= 0) return nullptr;
  // Low bits of 0 give index -1 and low bits above 1024 an index past the table; both are refused
  // next.
  const int index = (handle & ((1 << SLOT_BITS) - 1)) - 1;
  if (index < 0 || index >= SLOTS) return nullptr;
  Slot& slot = m_slots[index];
  return slot.live.load(std::memory_order_acquire) == handle ? &slot : nullptr;
}

CAvFileReader* CHandleTable::Reader(int handle) {
  Slot* slot = Find(handle);
  return slot ? slot->liveReader.load(std::memory_order_relaxed) : nullptr;
}

CAvFileWriter* CHandleTable::Writer(int handle) {
  Slot* slot = Find(handle);
  return slot ? slot->liveWriter.load(std::memory_order_relaxed) : nullptr;
}

bool CHandleTable::Known(int handle) { return Find(handle) != nullptr; }

void CHandleTable::Clear(Slot& slot) {
  slot.live.store(0, std::memory_order_release);
  slot.liveReader.store(nullptr, std::memory_order_relaxed);
  slot.liveWriter.store(nullptr, std::memory_order_relaxed);
  // The next file in this slot gets a different handle; a value can recur only once the generation
  // has run through its whole range.
  slot.generation = slot.generation == MAX_GENERATION ? 1 : slot.generation + 1;
}

bool CHandleTable::Remove(int handle, std::unique_ptr<CAvFileReader>& reader,
                          std::unique_ptr<CAvFileWriter>& writer) {
  std::lock_guard<std::mutex> lock(m_lock);
  Slot* slot = Find(handle);
  if (!slot) return false;
  Clear(*slot);
  // The move leaves the slot's owners null, which is what AddLocked takes as a free slot.
  reader = std::move(slot->reader);
  writer = std::move(slot->writer);
  return true;
}

void CHandleTable::RemoveAll(std::vector<std::unique_ptr<CAvFileReader>>& readers,
                             std::vector<std::unique_ptr<CAvFileWriter>>& writers) {
  std::lock_guard<std::mutex> lock(m_lock);
  for (int i = 0; i < SLOTS; ++i) {
    Slot& slot = m_slots[i];
    if (!slot.reader && !slot.writer) continue;
    Clear(slot);
    if (slot.reader) readers.push_back(std::move(slot.reader));
    if (slot.writer) writers.push_back(std::move(slot.writer));
  }
}

}  // namespace avfile
