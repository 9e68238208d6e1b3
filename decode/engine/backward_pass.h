#pragma once

// BackwardPass: a play worker's backward play below the key-frame speeds. The reader
// hands over each group of pictures forward; the pass decodes it into the group list,
// moves it to the display list latest picture first at the reader's group mark (or the
// next group's key frame), and shows the display list paced by the clock, decoding the
// queue ahead while the next picture is not due.
//
// Threads: Run and the group's decoding are the worker thread's (with the queue's lock,
// workLock, held by Run's caller and let go while it decodes and draws). listLock
// guards both lists; it is taken alone, under decodeLock or under workLock, and nothing
// is taken under it.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "engine/work_parts.h"

class BackwardPass {
 public:
  explicit BackwardPass(WorkParts parts) : m_parts(parts) {}

  // With the queue's lock held: the next picture at its time, or the next frame decoded.
  void Run(std::unique_lock<std::mutex>& lock);
  // Both lists emptied (any thread, not under listLock).
  void Empty();
  // Pictures decoded into the group, and waiting to be shown.
  size_t GroupPictures();
  size_t DisplayPictures();

 private:
  // A decoded picture of backward play: the frame's fields with the planes packed into
  // one buffer (Y, then U and V of width / 2 x height / 2 each).
  struct PictureRecord {
    uint32_t code = 0;
    int frameNo = 0;
    uint64_t pts = 0;
    int width = 0;
    int height = 0;
    std::unique_ptr<uint8_t[]> planes;
  };

  // A frame of group-reversing play: decoded into the group, or the group's end.
  void HandleFrame(const FrameRecord& frame);
  // Decodes a frame into a record at the end of the group.
  void DecodeIntoGroup(const FrameRecord& frame);
  // The pictures the decoder holds back of the group join it.
  void DrainIntoGroup();
  // A decoded picture (of a frame of code and number given) into a record at the end of the group.
  void AddToGroup(const DecodedPlanes& planes, uint32_t code, int frameNo, uint64_t pts);
  // The group being decoded goes to the display list, latest picture first.
  void MoveGroupToDisplay();
  // Shows the first picture of the display list.
  void DisplayStep();

  WorkParts m_parts;
  std::mutex m_listLock;                  // listLock: the two lists
  std::list<PictureRecord> m_displayList;  // in showing order
  std::list<PictureRecord> m_groupList;    // in decoding order
  // Worker thread only: the group being decoded began with its key frame (a reordering
  // decoder may give no picture of it yet).
  bool m_groupHasKey = false;
};
