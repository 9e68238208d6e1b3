// The exported calls: argument checks, and the handles' objects behind them.

#include <cstdlib>
#include <new>

#include "asf/asf.h"
#include "asf_reader.h"
#include "asf_writer.h"

// The handle owns the reader object, so deleting the handle destroys both. The calls below use the
// inner pointer without testing it, so a handle may be made only once opening has succeeded.
struct AsfReader {
  std::unique_ptr<CAsfReader> reader;
};
struct AsfWriter {
  std::unique_ptr<CAsfWriter> writer;
};

namespace {

// No exception leaves the library: an allocation that fails becomes ASF_ERR_MEMORY.
template <typename Body>
int Guarded(Body body) {
  // The body's own code becomes the result of the exported call; a C caller could not catch what
  // escapes from here.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return ASF_ERR_MEMORY;
  } catch (...) {
    // Whatever else is thrown is reported as an input or output failure, whatever its cause.
    return ASF_ERR_IO;
  }
}

}  // namespace

ASF_API int ASF_CreateReader(ASF_READER* reader, const char* path) {
  if (!reader) return ASF_ERR_PARAM;
  *reader = nullptr;
  // Tested after *reader is cleared, so a null path also leaves the caller with a null handle.
  if (!path) return ASF_ERR_PARAM;
  return Guarded([&] {
    std::unique_ptr<CAsfReader> opened;
    const int result = CAsfReader::Open(path, opened);
    // If new throws, opened still owns the reader and destroys it on the way out, and *reader
    // stays null.
    if (result == ASF_OK) *reader = new AsfReader{std::move(opened)};
    return result;
  });
}

ASF_API int ASF_ReadFileInfo(ASF_READER reader, ASF_FILEINFO* info) {
  if (!reader || !info) return ASF_ERR_PARAM;
  reader->reader->FillFileInfo(*info);
  return ASF_OK;
}

ASF_API int ASF_ReadFrame(ASF_READER reader, ASF_FRAME* frame) {
  if (!reader || !frame) return ASF_ERR_PARAM;
  return Guarded([&] { return reader->reader->ReadFrame(*frame); });
}

ASF_API int ASF_FreeFrame(ASF_FRAME* frame) {
  if (!frame) return ASF_ERR_PARAM;
  // Plain free, so data must come from malloc or its relatives. Clearing the pointer afterwards
  // makes a second call harmless, as freeing null does nothing.
  std::free(frame->data);
  frame->data = nullptr;
  frame->length = 0;
  return ASF_OK;
}

ASF_API int ASF_SeekFrame(ASF_READER reader, int stream, int64_t timeMs, int flags) {
  // Only the handle and flags are judged here; stream and timeMs go to Seek as they are.
  if (!reader || flags != 0) return ASF_ERR_PARAM;
  return Guarded([&] { return reader->reader->Seek(stream, timeMs); });
}

ASF_API int ASF_DestroyReader(ASF_READER reader) {
  if (!reader) return ASF_ERR_PARAM;
  // The caller's handle dangles from here on. Frames already read can still be released, since
  // ASF_FreeFrame needs no reader.
  delete reader;
  return ASF_OK;
}

ASF_API int ASF_CreateWriter(ASF_WRITER* writer, const char* path) {
  if (!writer) return ASF_ERR_PARAM;
  *writer = nullptr;
  if (!path) return ASF_ERR_PARAM;
  return Guarded([&] {
    std::unique_ptr<CAsfWriter> created;
    const int result = CAsfWriter::Create(path, created);
    // Same order as in ASF_CreateReader: the handle is published only after Create succeeds and
    // its own allocation is done.
    if (result == ASF_OK) *writer = new AsfWriter{std::move(created)};
    return result;
  });
}

ASF_API int ASF_SetVideoStreamParams(ASF_WRITER writer, int* streamHandle, const ASF_VIDEO_PARAMS* params) {
  if (!writer || !streamHandle || !params) return ASF_ERR_PARAM;
  return Guarded([&] { return writer->writer->AddVideo(streamHandle, *params); });
}

ASF_API int ASF_SetAudioStreamParams(ASF_WRITER writer, int* streamHandle, const ASF_AUDIO_PARAMS* params) {
  if (!writer || !streamHandle || !params) return ASF_ERR_PARAM;
  return Guarded([&] { return writer->writer->AddAudio(streamHandle, *params); });
}

ASF_API int ASF_SetBinaryStreamParams(ASF_WRITER writer, int* streamHandle, const void* formatData,
                                      int formatBytes) {
  // formatData is not tested, because null with 0 bytes is a valid way to declare a stream without
  // a description.
  if (!writer || !streamHandle) return ASF_ERR_PARAM;
  return Guarded([&] { return writer->writer->AddBinary(streamHandle, formatData, formatBytes); });
}

ASF_API int ASF_SetCreationTime(ASF_WRITER writer, int64_t unixSeconds) {
  if (!writer) return ASF_ERR_PARAM;
  return Guarded([&] { return writer->writer->SetCreationTime(unixSeconds); });
}

ASF_API int ASF_BeginWriting(ASF_WRITER writer) {
  if (!writer) return ASF_ERR_PARAM;
  return Guarded([&] { return writer->writer->Begin(); });
}

ASF_API int ASF_WriteFrame(ASF_WRITER writer, int streamHandle, int64_t timeMs, const void* data, int size,
                           int keyFrame) {
  if (!writer) return ASF_ERR_PARAM;
  return Guarded([&] { return writer->writer->Write(streamHandle, timeMs, data, size, keyFrame); });
}

ASF_API int ASF_EndWriting(ASF_WRITER writer) {
  if (!writer) return ASF_ERR_PARAM;
  return Guarded([&] { return writer->writer->End(); });
}

ASF_API int ASF_DestroyWriter(ASF_WRITER writer) {
  if (!writer) return ASF_ERR_PARAM;
  // The guard's result is dropped and ASF_OK returned regardless. A caller that must know whether
  // the file was completed has to call ASF_EndWriting first and look at its result.
  Guarded([&] {
    delete writer;
    return ASF_OK;
  });
  return ASF_OK;
}
