#include "handle_table.h"

#include "avfile/avfile.h"

namespace avfile {

namespace {
constexpr int SLOT_BITS = 11;  // slot + 1 in the low bits, the generation above
constexpr int MAX_GENERATION = (1 << (31 - SLOT_BITS)) - 1;
}  // namespace

CHandleTable::CHandleTable() : m_slots(SLOTS) {}

CHandleTable& TheHandles() {
  // Never destroyed: a thread may still close a file while the process ends.
  static CHandleTable* table = new CHandleTable();
  return *table;
}

int CHandleTable::AddLocked(Slot& fill) {
  for (int i = 0; i < SLOTS; ++i) {
    Slot& slot = m_slots[i];
    if (slot.reader || slot.writer) continue;
    slot.reader = std::move(fill.reader);
    slot.writer = std::move(fill.writer);
    return slot.generation << SLOT_BITS | (i + 1);
  }
  return AVFILE_E_TOOMANY;
}

int CHandleTable::Add(std::unique_ptr<CAvFileReader> reader) {
  std::lock_guard<std::mutex> lock(m_lock);
  Slot fill;
  fill.reader = std::move(reader);
  return AddLocked(fill);
}

int CHandleTable::Add(std::unique_ptr<CAvFileWriter> writer) {
  std::lock_guard<std::mutex> lock(m_lock);
  Slot fill;
  fill.writer = std::move(writer);
  return AddLocked(fill);
}

CHandleTable::Slot* CHandleTable::Find(int handle) {
  if (handle <= 0) return nullptr;
  const int index = (handle & ((1 << SLOT_BITS) - 1)) - 1;
  if (index < 0 || index >= SLOTS) return nullptr;
  Slot& slot = m_slots[index];
  if (slot.generation != handle >> SLOT_BITS || (!slot.reader && !slot.writer)) return nullptr;
  return &slot;
}

CAvFileReader* CHandleTable::Reader(int handle) {
  std::lock_guard<std::mutex> lock(m_lock);
  Slot* slot = Find(handle);
  return slot ? slot->reader.get() : nullptr;
}

CAvFileWriter* CHandleTable::Writer(int handle) {
  std::lock_guard<std::mutex> lock(m_lock);
  Slot* slot = Find(handle);
  return slot ? slot->writer.get() : nullptr;
}

bool CHandleTable::Known(int handle) {
  std::lock_guard<std::mutex> lock(m_lock);
  return Find(handle) != nullptr;
}

bool CHandleTable::Remove(int handle, std::unique_ptr<CAvFileReader>& reader,
                          std::unique_ptr<CAvFileWriter>& writer) {
  std::lock_guard<std::mutex> lock(m_lock);
  Slot* slot = Find(handle);
  if (!slot) return false;
  reader = std::move(slot->reader);
  writer = std::move(slot->writer);
  slot->generation = slot->generation == MAX_GENERATION ? 1 : slot->generation + 1;
  return true;
}

void CHandleTable::RemoveAll(std::vector<std::unique_ptr<CAvFileReader>>& readers,
                             std::vector<std::unique_ptr<CAvFileWriter>>& writers) {
  std::lock_guard<std::mutex> lock(m_lock);
  for (Slot& slot : m_slots) {
    if (!slot.reader && !slot.writer) continue;
    if (slot.reader) readers.push_back(std::move(slot.reader));
    if (slot.writer) writers.push_back(std::move(slot.writer));
    slot.generation = slot.generation == MAX_GENERATION ? 1 : slot.generation + 1;
  }
}

}  // namespace avfile
