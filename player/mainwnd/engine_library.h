#pragma once

// The media engine, liblumo_decode.so, loaded beside the program at run time: its
// one export CreateDecode is found by name and everything else goes through the
// engine interface.

#include <string>

#include "lumo/lumo_decode.h"

// The library stays loaded until the process ends: its static objects and the
// threads' last steps may still run in it after the engine is released.
class CEngineLibrary {
 public:
  CEngineLibrary() = default;
  CEngineLibrary(const CEngineLibrary&) = delete;
  CEngineLibrary& operator=(const CEngineLibrary&) = delete;

  // Loads folder/liblumo_decode.so and finds CreateDecode; false with Error() set.
  bool Load(const std::string& folder);
  // A new engine, or null (Error() says why).
  CLumo_Decode* CreateEngine();
  const std::string& Error() const { return m_error; }

 private:
  void* m_library = nullptr;
  CreateDecodeFunction m_create = nullptr;
  std::string m_error;
};
