#pragma once

// CHandleTable: the library's open files behind int handles. A handle carries its
// slot and the slot's generation, so a handle that was closed stays unknown even
// after its slot is used again.
//
// Lock: m_lock guards adding and removing files (never held while a file is read or
// written). Look-ups take no lock: every read and write call looks its handle up, and
// a slot publishes its live handle atomically, after its file (release/acquire). A
// look-up racing the close of the same handle would break the handle rule (one thread
// at a time per handle, its close included), so it never has to be answered.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "file_reader.h"
#include "file_writer.h"

namespace avfile {

class CHandleTable {
 public:
  static constexpr int SLOTS = 1024;

  CHandleTable();
  // A handle > 0, or AVFILE_E_TOOMANY.
  int Add(std::unique_ptr<CAvFileReader> reader);
  int Add(std::unique_ptr<CAvFileWriter> writer);
  // The file behind a handle, or null (no such handle, or the other kind).
  CAvFileReader* Reader(int handle);
  CAvFileWriter* Writer(int handle);
  bool Known(int handle);
  // Takes the file out of the table; the caller closes it outside the lock.
  bool Remove(int handle, std::unique_ptr<CAvFileReader>& reader, std::unique_ptr<CAvFileWriter>& writer);
  // Takes every file out (the library's last UnInitialize).
  void RemoveAll(std::vector<std::unique_ptr<CAvFileReader>>& readers,
                 std::vector<std::unique_ptr<CAvFileWriter>>& writers);

 private:
  struct Slot {
    std::unique_ptr<CAvFileReader> reader;  // the owners: guarded by m_lock
    std::unique_ptr<CAvFileWriter> writer;
    int generation = 1;  // guarded by m_lock
    std::atomic<int> live{0};  // the slot's handle while it holds a file, else 0
    std::atomic<CAvFileReader*> liveReader{nullptr};  // published before live
    std::atomic<CAvFileWriter*> liveWriter{nullptr};
  };
  int AddLocked(std::unique_ptr<CAvFileReader> reader, std::unique_ptr<CAvFileWriter> writer);
  Slot* Find(int handle);  // the slot that holds handle now, or null
  void Clear(Slot& slot);  // under m_lock

  std::mutex m_lock;
  std::unique_ptr<Slot[]> m_slots;
};

// The library-wide table (lives until the process ends).
CHandleTable& TheHandles();

}  // namespace avfile
