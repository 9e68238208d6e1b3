#include "engine/backward_pass.h"

#include <cstring>
#include <new>
#include <utility>

#include "lumo/frame_formats.h"

namespace {

constexpr size_t DISPLAY_LIST_LIMIT = 60;  // pictures waiting to be shown
// The converters' vector code may read a little past the last row of a picture's planes;
// the slack behind every buffer takes that.
constexpr size_t SLACK_BYTES = 4 * 4096 + 64;

bool IsVideo(uint32_t code) { return code == FRAME_CODE_VIDEO_KEY || code == FRAME_CODE_VIDEO; }

// Copies rows of width bytes from a plane read with stride into tightly packed rows.
void CopyRows(uint8_t* to, const uint8_t* from, int stride, int rowBytes, int rows) {
  for (int row = 0; row < rows; ++row)
    std::memcpy(to + static_cast<size_t>(row) * rowBytes, from + static_cast<ptrdiff_t>(row) * stride,
                static_cast<size_t>(rowBytes));
}

}  // namespace

void BackwardPass::Run(std::unique_lock<std::mutex>& lock) {
  PlayQueue& queue = m_parts.queue;
  uint64_t nextPts = 0;
  bool picturesWaiting;
  size_t waitingCount;
  {
    std::lock_guard<std::mutex> listGuard(m_listLock);
    picturesWaiting = !m_displayList.empty();
    waitingCount = m_displayList.size();
    if (picturesWaiting) nextPts = m_displayList.front().pts;
  }
  if (picturesWaiting) {
    const uint64_t due = m_parts.pace.DueAt(*queue.clock, nextPts, true);
    if (due <= m_parts.pace.NowMs()) {
      lock.unlock();
      DisplayStep();
      lock.lock();
      return;
    }
    // While the next picture is not due, the queue is decoded ahead.
    if (queue.frames.empty() || waitingCount > DISPLAY_LIST_LIMIT) {
      m_parts.pace.WaitUntil(queue.changed, lock, due);
      return;
    }
  } else if (queue.frames.empty()) {
    m_parts.Idle(lock);
    return;
  }
  m_parts.HandleHead(lock, [this](const FrameRecord& frame) { HandleFrame(frame); });
}

void BackwardPass::HandleFrame(const FrameRecord& frame) {
  if (frame.code == FRAME_CODE_GROUP_END) {
    DrainIntoGroup();
    MoveGroupToDisplay();
    m_groupHasKey = false;
    return;
  }
  if (!IsVideo(frame.code)) return;  // sound is not played backward; other marks are done with
  if (frame.code == FRAME_CODE_VIDEO_KEY) {
    DrainIntoGroup();
    MoveGroupToDisplay();
    // A group is decoded from its key frame on, with no reference left from the group
    // decoded before it (which lies later in the file).
    m_parts.decoder.RequestRestart();
    m_groupHasKey = true;
  } else if (!m_groupHasKey) {
    return;  // no key frame of this group yet: the picture could not be decoded right
  }
  // Only the worker thread fills the group, so it stays as checked above.
  DecodeIntoGroup(frame);
}

void BackwardPass::DecodeIntoGroup(const FrameRecord& frame) {
  m_parts.decoder.DecodeThen(frame.code, frame.data.get(), frame.length, frame.pts,
                             [&](const DecodedPlanes& planes, uint64_t shown) {
                               AddToGroup(planes, frame.code, frame.frameNo, shown);
                             });
}

void BackwardPass::DrainIntoGroup() {
  m_parts.decoder.DrainThen(
      [this](const DecodedPlanes& planes, uint64_t shown) { AddToGroup(planes, FRAME_CODE_VIDEO, 0, shown); });
}

void BackwardPass::AddToGroup(const DecodedPlanes& planes, uint32_t code, int frameNo, uint64_t pts) {
  if (m_parts.pace.paused || m_parts.Held()) return;
  PictureRecord record;
  record.code = code;
  record.frameNo = frameNo;
  record.pts = pts;
  record.width = planes.width;
  record.height = planes.height;
  record.planes.reset(new (std::nothrow) uint8_t[CDecodedPicture::PackedBytes(planes.width, planes.height) +
                                                 SLACK_BYTES]);
  if (!record.planes) return;
  uint8_t* y = record.planes.get();
  uint8_t* u = y + static_cast<size_t>(planes.width) * planes.height;
  uint8_t* v = u + static_cast<size_t>(planes.width / 2) * (planes.height / 2);
  CopyRows(y, planes.plane[0], planes.stride[0], planes.width, planes.height);
  CopyRows(u, planes.plane[1], planes.stride[1], planes.width / 2, planes.height / 2);
  CopyRows(v, planes.plane[2], planes.stride[2], planes.width / 2, planes.height / 2);
  std::lock_guard<std::mutex> guard(m_listLock);
  m_groupList.push_back(std::move(record));
}

void BackwardPass::MoveGroupToDisplay() {
  std::lock_guard<std::mutex> guard(m_listLock);
  // Latest first by presentation time (a reordering stream decodes in another order);
  // of the group of the picture turned at, only what lies before it.
  m_groupList.sort([](const PictureRecord& a, const PictureRecord& b) { return a.pts > b.pts; });
  m_groupList.remove_if([this](const PictureRecord& record) { return !m_parts.pace.BeforeBackwardLimit(record.pts); });
  m_displayList.splice(m_displayList.end(), m_groupList);
}

void BackwardPass::DisplayStep() {
  PictureRecord picture;
  {
    std::lock_guard<std::mutex> guard(m_listLock);
    if (m_displayList.empty()) return;
    picture = std::move(m_displayList.front());
    m_displayList.pop_front();
  }
  const uint64_t pts = picture.pts;
  m_parts.pace.NoteStep(pts);
  m_parts.pace.shownPts = pts;
  std::shared_ptr<const CDecodedPicture> shown =
      CDecodedPicture::Adopt(std::move(picture.planes), picture.width, picture.height);
  // The shown picture becomes the current one, for snapshots and for the redraw of a pause.
  m_parts.screen.ShowAndStore(std::move(shown), pts);
  m_parts.pace.CountShownPicture(pts);
}

void BackwardPass::Empty() {
  std::list<PictureRecord> droppedGroup, droppedDisplay;  // freed outside the lock
  std::lock_guard<std::mutex> guard(m_listLock);
  droppedGroup.swap(m_groupList);
  droppedDisplay.swap(m_displayList);
}

size_t BackwardPass::GroupPictures() {
  std::lock_guard<std::mutex> guard(m_listLock);
  return m_groupList.size();
}

size_t BackwardPass::DisplayPictures() {
  std::lock_guard<std::mutex> guard(m_listLock);
  return m_displayList.size();
}

