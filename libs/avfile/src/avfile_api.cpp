// The library's exported calls: argument checks, the handle table, and the files.

#include <cstring>
#include <mutex>

#include "avfile/avfile.h"
#include "crc32c.h"
#include "handle_table.h"
#include "platform/date_time.h"

using namespace avfile;

namespace {

// How many users initialised the library; guarded by its own lock.
std::mutex initLock;
int initCount = 0;

// Gets the reader behind a handle, or says why there is none: a handle the table knows, though not
// as a reader, gives AVFILE_E_MODE, and one it doesn't know gives AVFILE_E_HANDLE. On failure
// reader is left null.
int FindReader(int handle, CAvFileReader*& reader) {
  reader = TheHandles().Reader(handle);
  if (reader) return AVFILE_OK;
  return TheHandles().Known(handle) ? AVFILE_E_MODE : AVFILE_E_HANDLE;
}

int FindWriter(int handle, CAvFileWriter*& writer) {
  writer = TheHandles().Writer(handle);
  if (writer) return AVFILE_OK;
  return TheHandles().Known(handle) ? AVFILE_E_MODE : AVFILE_E_HANDLE;
}

// The read calls run this before any check, so a caller's second frame holds defined values even
// when the call fails. Null is allowed and skipped.
void ClearSecond(AVFILE_FRAME* frame2) {
  if (!frame2) return;
  *frame2 = AVFILE_FRAME{};
  frame2->type = AVFILE_FRAME_NONE;
  // Zero would name a real channel, so -1 marks that there is none.
  frame2->channel = -1;
}

// Reads the open call's selector, flag and buffer into a request.
int MakeRequest(int selector, const void* buffer, int flag, OpenRequest& request) {
  // Without a parameter block the selector is only range-checked, and the request keeps its
  // defaults.
  if (flag == 0) return selector >= 0 && selector <= 0xFF ? AVFILE_OK : AVFILE_E_ARG;
  if (flag != 1 || !buffer) return AVFILE_E_ARG;
  AVFILE_OPENPARAM param;
  // The buffer comes untyped and without a length: it must hold a whole AVFILE_OPENPARAM, but
  // copying it out means it needs no particular alignment.
  std::memcpy(&param, buffer, sizeof param);
  switch (param.purpose) {
    case AVFILE_OPEN_ALL:
      return selector >= 0 && selector <= 0xFF ? AVFILE_OK : AVFILE_E_ARG;
    case AVFILE_OPEN_ONE_CHANNEL:
      if (selector < 0 || selector >= CHANNELS) return AVFILE_E_ARG;
      // The channel number becomes a one-bit mask: selector 3 gives 0x08.
      request.channels = static_cast<uint8_t>(1u << selector);
      request.oneChannel = selector;
      return AVFILE_OK;
    case AVFILE_OPEN_CHANNEL_MASK:
      // Here the selector is itself the mask, so 0x05 picks channels 0 and 2; zero is refused
      // because it would pick none.
      if (selector < 1 || selector > 0xFF) return AVFILE_E_ARG;
      request.channels = static_cast<uint8_t>(selector);
      return AVFILE_OK;
    case AVFILE_OPEN_INFO_ONLY:
      if (selector < 0 || selector > 0xFF) return AVFILE_E_ARG;
      request.infoOnly = true;
      return AVFILE_OK;
    case AVFILE_OPEN_POSITIONS:
      if (selector < 0 || selector > 0xFF) return AVFILE_E_ARG;
      request.channels = 0;  // every picture and sound frame is passed over on its header
      request.positions = true;
      return AVFILE_OK;
    default:
      return AVFILE_E_ARG;
  }
}

}  // namespace

extern "C" {

AVFILE_API int AVFILE_Initialize(void) {
  std::lock_guard<std::mutex> lock(initLock);
  ++initCount;
  Crc32c(0, nullptr, 0);  // builds the tables now rather than inside the first read
  TheHandles();
  return AVFILE_OK;
}

// Calls pair with AVFILE_Initialize: after two initialisations the first call here only lowers the
// count to 1, and the second empties the handle table.
AVFILE_API int AVFILE_UnInitialize(void) {
  // Declared outside the locked block, so the files are closed and destroyed after initLock is
  // released.
  std::vector<std::unique_ptr<CAvFileReader>> readers;
  std::vector<std::unique_ptr<CAvFileWriter>> writers;
  {
    std::lock_guard<std::mutex> lock(initLock);
    // At zero the test stops before the decrement, so a surplus call succeeds and the count never
    // goes negative.
    if (initCount == 0 || --initCount > 0) return AVFILE_OK;
    TheHandles().RemoveAll(readers, writers);
  }
  for (auto& writer : writers) writer->Close();  // nothing recorded is left without its index
  return AVFILE_OK;
}

AVFILE_API int AVFILE_FEOpenFile(const char* path, int selector, void* buffer, int flag, int reserved,
                                 int* handle) {
  if (!handle) return AVFILE_E_ARG;
  *handle = 0;
  OpenRequest request;
  if (!path || reserved != 0) return AVFILE_E_ARG;
  if (const int result = MakeRequest(selector, buffer, flag, request); result != AVFILE_OK) return result;
  std::unique_ptr<CAvFileReader> reader;
  if (const int result = CAvFileReader::Open(path, request, reader); result != AVFILE_OK) return result;
  // Add returns either the new handle or a negative error code, which goes straight to the caller
  // while *handle stays 0.
  const int added = TheHandles().Add(std::move(reader));
  if (added < 0) return added;
  *handle = added;
  return AVFILE_OK;
}

AVFILE_API int AVFILE_FEGetFileInfo(int handle, AVFILE_FILEINFO* info) {
  CAvFileReader* reader;
  if (const int result = FindReader(handle, reader); result != AVFILE_OK) return result;
  if (!info) return AVFILE_E_ARG;
  *info = reader->Info();
  return AVFILE_OK;
}

AVFILE_API int AVFILE_FEReadFrame(int handle, AVFILE_FRAME* frame, AVFILE_FRAME* frame2) {
  ClearSecond(frame2);
  CAvFileReader* reader;
  if (const int result = FindReader(handle, reader); result != AVFILE_OK) return result;
  // The handle is judged before the frame pointer, so a bad handle with a null frame reports the
  // handle's error.
  return frame ? reader->ReadFrame(*frame) : AVFILE_E_ARG;
}

AVFILE_API int AVFILE_FEForwardIFrame(int handle, AVFILE_FRAME* frame, AVFILE_FRAME* frame2) {
  ClearSecond(frame2);
  CAvFileReader* reader;
  if (const int result = FindReader(handle, reader); result != AVFILE_OK) return result;
  return frame ? reader->ForwardKey(*frame) : AVFILE_E_ARG;
}

AVFILE_API int AVFILE_FEBackwardIFrame(int handle, AVFILE_FRAME* frame, AVFILE_FRAME* frame2) {
  ClearSecond(frame2);
  CAvFileReader* reader;
  if (const int result = FindReader(handle, reader); result != AVFILE_OK) return result;
  return frame ? reader->BackwardKey(*frame) : AVFILE_E_ARG;
}

AVFILE_API int AVFILE_FESeekIFrame(int handle, uint32_t ptsLow, uint32_t ptsHigh) {
  CAvFileReader* reader;
  if (const int result = FindReader(handle, reader); result != AVFILE_OK) return result;
  // Joins the two halves into one 64-bit time: high 1 and low 5 give 4294967301.
  return reader->SeekKey(static_cast<uint64_t>(ptsHigh) << 32 | ptsLow);
}

AVFILE_API int AVFILE_FECloseFile(int handle) {
  std::unique_ptr<CAvFileReader> reader;
  std::unique_ptr<CAvFileWriter> writer;
  // Remove takes the entry out of the table and hands over ownership, so the file object dies when
  // this call returns.
  if (!TheHandles().Remove(handle, reader, writer)) return AVFILE_E_HANDLE;
  // Closing a writer can fail, and that result reaches the caller; a reader is simply destroyed.
  return writer ? writer->Close() : AVFILE_OK;
}

AVFILE_API int AVFILE_FWOpenFile(const char* path, int channels, void* buffer, int flag, int isH265,
                                 int* handle) {
  if (!handle) return AVFILE_E_ARG;
  *handle = 0;
  // Unlike the mask for reading, a channel mask of 0 is accepted here.
  if (!path || channels < 0 || channels > 0xFF || (isH265 != 0 && isH265 != 1) || (flag != 0 && flag != 1) ||
      (flag == 1 && !buffer))
    return AVFILE_E_ARG;
  FileHeader header;
  header.codec = isH265 ? AVFILE_CODEC_H265 : AVFILE_CODEC_H264;
  header.channelMask = static_cast<uint16_t>(channels);
  if (flag == 1) {
    AVFILE_WRITEPARAM param;
    std::memcpy(&param, buffer, sizeof param);
    header.start = param.start;
  }
  // Year 0 counts as no start time, so a caller's parameter block that leaves it at 0 also gets
  // the current local time.
  if (header.start.wYear == 0) header.start = lumo::LocalSystemTimeNow();
  std::unique_ptr<CAvFileWriter> writer;
  if (const int result = CAvFileWriter::Create(path, header, writer); result != AVFILE_OK) return result;
  const int added = TheHandles().Add(std::move(writer));
  if (added < 0) return added;  // the file keeps its header: an empty recording
  *handle = added;
  return AVFILE_OK;
}

AVFILE_API int AVFILE_FWWriteFrame(int handle, const AVFILE_FRAME* frame) {
  // AVFILE_FWWriteFrames refuses a null count pointer, so one is supplied and its value dropped;
  // the result code alone tells the outcome.
  int written = 0;
  return AVFILE_FWWriteFrames(handle, frame, 1, &written);
}

AVFILE_API int AVFILE_FWWriteFrames(int handle, const AVFILE_FRAME* frames, int count, int* written) {
  // Reset before any check, so a call refused here reports no frames written.
  if (written) *written = 0;
  CAvFileWriter* writer;
  if (const int result = FindWriter(handle, writer); result != AVFILE_OK) return result;
  // A null frame array is accepted only with a count of 0.
  if (!written || count < 0 || (count > 0 && !frames)) return AVFILE_E_ARG;
  return writer->Write(frames, count, *written);
}

}  // extern "C"
