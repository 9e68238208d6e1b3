/*
 * Loads liblumo_decode.so once, keeps the address of its CreateDecode function and calls it for
 * each new engine; until Load has succeeded, CreateEngine returns null.
 */
#include "mainwnd/engine_library.h"

#include <dlfcn.h>

bool CEngineLibrary::Load(const std::string& folder) {
  if (m_library) return true;
  const std::string path = folder + "/liblumo_decode.so";
  m_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m_library) {
    const char* reason = dlerror();
    m_error = reason ? reason : "cannot load " + path;
    return false;
  }
  m_create = reinterpret_cast<CreateDecodeFunction>(dlsym(m_library, "CreateDecode"));
  if (!m_create) {
    m_error = path + " has no CreateDecode";
    // With m_library null again, a later Load makes a new attempt instead of returning true.
    dlclose(m_library);
    m_library = nullptr;
    return false;
  }
  return true;
}

CLumo_Decode* CEngineLibrary::CreateEngine() {
  if (!m_create) return nullptr;
  CLumo_Decode* engine = m_create();
  if (!engine) m_error = "the engine could not be created (out of memory)";
  return engine;
}
