// The three exported calls. Each decoder lives in memory from the caller's allocation
// function, so that a caller that tracks its heap sees the library's state too.

#include <cstdlib>
#include <new>

#include "hw265/hw265.h"
#include "hw265_decoder.h"

namespace {

// The size passed on is that of the decoder object; the memory must go back through Release with
// the same parameters.
void* Allocate(const IHW265D_INIT_PARAM& params, uint32_t size) {
  return params.allocate ? params.allocate(params.channelId, size) : std::malloc(size);
}

void Release(const IHW265D_INIT_PARAM& params, void* memory) {
  if (params.release)
    params.release(params.channelId, memory);
  else
    std::free(memory);
}

void Destroy(Hw265Decoder* decoder) {
  // Copied because the decoder holds the parameters itself: after its destructor has run, Release
  // still needs the function and the channelId.
  const IHW265D_INIT_PARAM params = decoder->Params();
  decoder->~Hw265Decoder();
  Release(params, decoder);
}

}  // namespace

int IHW265D_Create(IHW265D_HANDLE* handle, const IHW265D_INIT_PARAM* params) {
  if (!handle) return IHW265D_ERR_ARGUMENT;
  *handle = nullptr;
  // The parameters are checked before the first allocation, so Allocate and Release never see one
  // callback without the other.
  if (!params || Hw265Decoder::CheckParams(*params) != IHW265D_OK) return IHW265D_ERR_ARGUMENT;
  void* memory = Allocate(*params, sizeof(Hw265Decoder));
  if (!memory) return IHW265D_ERR_MEMORY;
  Hw265Decoder* decoder = new (memory) Hw265Decoder(*params);
  const int opened = decoder->Open();
  // Open may have stopped halfway; the destructor copes with members that are still null, so one
  // path frees every case.
  if (opened != IHW265D_OK) {
    Destroy(decoder);
    return opened;
  }
  *handle = decoder;
  return IHW265D_OK;
}

int IHW265D_DecodeAU(IHW265D_HANDLE handle, const IHW265D_INARGS* in, IHW265D_OUTARGS* out) {
  if (!handle || !in || !out) return IHW265D_ERR_ARGUMENT;
  return static_cast<Hw265Decoder*>(handle)->Decode(*in, *out);
}

int IHW265D_Delete(IHW265D_HANDLE handle) {
  if (handle) Destroy(static_cast<Hw265Decoder*>(handle));
  return IHW265D_OK;
}
