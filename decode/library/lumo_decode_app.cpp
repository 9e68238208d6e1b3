// CLumo_DecodeApp: the library's load and unload. One static object: its constructor
// runs when liblumo_decode.so is loaded, its destructor when it is unloaded (after the
// file reader, a function-local static made later, has closed its file).

#include "avfile/avfile.h"

namespace {

class CLumo_DecodeApp {
 public:
  CLumo_DecodeApp() { AVFILE_Initialize(); }
  ~CLumo_DecodeApp() { AVFILE_UnInitialize(); }
  CLumo_DecodeApp(const CLumo_DecodeApp&) = delete;
  CLumo_DecodeApp& operator=(const CLumo_DecodeApp&) = delete;
};

const CLumo_DecodeApp theApp;

}  // namespace
