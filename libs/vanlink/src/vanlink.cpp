// The library's state and its exported calls.

#include "vanlink/vanlink.h"

#include <mutex>

#include "login_service.h"

namespace {

// The one instance of the library. The lock guards `initialized` and orders the
// start and stop of the services; the services have locks of their own below it.
struct VanlinkLibrary {
  std::mutex lock;
  bool initialized = false;
  CLoginService loginService;
};

VanlinkLibrary& Library() {
  static VanlinkLibrary library;
  return library;
}

}  // namespace

VANLINK_API int32_t VANLINK_Initialize(int32_t) {
  VanlinkLibrary& library = Library();
  std::lock_guard<std::mutex> guard(library.lock);
  library.initialized = true;
  return VANLINK_OK;
}

VANLINK_API int32_t VANLINK_UnInitialize() {
  VanlinkLibrary& library = Library();
  std::lock_guard<std::mutex> guard(library.lock);
  library.loginService.Stop();
  library.initialized = false;
  return VANLINK_OK;
}

VANLINK_API int32_t VANLINK_StartLoginService(int32_t firstPort, int32_t lastPort) {
  VanlinkLibrary& library = Library();
  std::lock_guard<std::mutex> guard(library.lock);
  if (!library.initialized) return VANLINK_ERR_NOT_INITIALIZED;
  return library.loginService.Start(firstPort, lastPort);
}

VANLINK_API int32_t VANLINK_StopLoginService() {
  VanlinkLibrary& library = Library();
  std::lock_guard<std::mutex> guard(library.lock);
  library.loginService.Stop();
  return VANLINK_OK;
}
