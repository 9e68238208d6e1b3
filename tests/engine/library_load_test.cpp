// Loads the engine the way the player does: the shared library by path, the entry by name.
// The library stays mapped after dlclose, as in the player, which keeps it for its lifetime;
// otherwise the leak checker cannot name what the library's own dependencies keep.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "lumo/lumo_decode.h"
#include "platform/memory_window.h"

TEST(EngineLibrary, CreateDecodeIsFoundByName) {
  void* library = dlopen(LUMO_DECODE_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(library, nullptr) << dlerror();
  auto create = reinterpret_cast<CreateDecodeFunction>(dlsym(library, "CreateDecode"));
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(dlsym(library, "_ZN7CDecodeC1Ev"), nullptr) << "engine internals stay hidden";

  CLumo_Decode* engine = create();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->Init(0), 0);
  MemoryWindow window(352, 288);
  EXPECT_EQ(engine->OpenChannel(&window, 0), 0);
  EXPECT_EQ(engine->OpenChannel(&window, 0), 1);
  EXPECT_EQ(engine->CloseChannel(0), 0);
  EXPECT_EQ(engine->OpenChannel(&window, 0), 0);
  EXPECT_EQ(engine->CloseAll(), 0);
  engine->Release();
  dlclose(library);
}
