#pragma once

// CHandleTable: the library's open files behind int handles. A handle carries its
// slot and the slot's generation, so a handle that was closed stays unknown even
// after its slot is used again.
//
// Lock: m_lock guards the slots (taken for every look-up, never while a file is read
// or written). The files themselves follow the handle rule: one thread at a time.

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
    std::unique_ptr<CAvFileReader> reader;
    std::unique_ptr<CAvFileWriter> writer;
    int generation = 1;
  };
  int AddLocked(Slot& fill);
  Slot* Find(int handle);  // under m_lock

  std::mutex m_lock;
  std::vector<Slot> m_slots;  // guarded by m_lock
};

// The library-wide table (lives until the process ends).
CHandleTable& TheHandles();

}  // namespace avfile
