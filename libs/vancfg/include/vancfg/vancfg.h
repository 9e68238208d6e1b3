#pragma once

// libvancfg: the configuration pages of a recorder unit (its channels, its clock and its
// network settings), built as Qt widgets inside a window of the caller. The pages never
// reach the unit themselves: every request goes through the caller's exchange callback,
// which carries it to the unit and hands the unit's answer back. The requests and
// answers are the configuration session's texts of docs/vanlink-protocol.md.
//
// Threads. Every VANCFG_* call is made on the caller's GUI thread, that of the caller's
// QApplication (the pages are widgets of it).
// The exchange callback runs on the library's exchange thread, one request at a time,
// and may block until the unit answers; the agreement callback runs on the GUI thread.
//
// Results: 0 for success, a negative VANCFG_ERR_* code for failure.

#include <cstdint>

#define VANCFG_API extern "C" __attribute__((visibility("default")))

enum : int32_t {
  VANCFG_OK = 0,
  VANCFG_ERR_ARGUMENT = -1,  // a null pointer or a value out of range
  VANCFG_ERR_STATE = -2,     // not possible now (no pages shown, no exchange callback)
};

// The record of one request or answer, laid out as the device library's configuration
// buffer: a request's length counts its terminating zero; an answer is handed over
// zeroed with length 0, and its text must end with a zero byte within the 1024.
struct VANCFG_BUFFER {
  int32_t length;
  char text[1024];
};
static_assert(sizeof(VANCFG_BUFFER) == 1028);

// Carries request to the unit and fills answer with the unit's reply: 1 when the unit
// answered, 0 otherwise. reserved is 0. user is the value given with the callback.
using VANCFG_ExchangeFunction = int32_t (*)(int32_t reserved, const VANCFG_BUFFER* request, VANCFG_BUFFER* answer,
                                            void* user);
// Asked before a change is sent to the unit: page is the VANCFG_PAGE_* that sends it,
// request the text that would go. 1 lets it go; anything else keeps it back (the page
// says so and the unit is not asked).
using VANCFG_AgreementFunction = int32_t (*)(int32_t page, const char* request, void* user);

enum : int32_t { VANCFG_PAGE_CHANNELS = 0, VANCFG_PAGE_TIME = 1, VANCFG_PAGE_NETWORK = 2 };

// The callbacks of every page made from now on, and their user value. exchange must not
// be null; agreement may be (every change then goes).
VANCFG_API int32_t VANCFG_SetConfigFunction(VANCFG_ExchangeFunction exchange, VANCFG_AgreementFunction agreement,
                                            void* user);
// The folder of the pages' texts ("vancfg_texts.xml"), e.g. <resources>/Language/english.
// A folder without the file, or null: the library's own English texts.
VANCFG_API int32_t VANCFG_SetLangPath(const char* folder);
// Builds the pages inside window, a QWidget* of the caller (caller and library share the
// process's one Qt), filling it; pages shown before in another window are removed.
// flags: 0 (no other value is defined). The pages live until the window is destroyed.
// VANCFG_ERR_STATE without an exchange callback or a QApplication.
VANCFG_API int32_t VANCFG_DisplayConfig(void* window, int32_t flags);
// The channel count the pages lay out (1..8) until the unit's own answer says how many
// channels it has.
VANCFG_API int32_t VANCFG_SetDevChannelNum(int32_t channels);
// The kind of unit: 0, a mobile recorder (channels, clock, network), is the only kind.
VANCFG_API int32_t VANCFG_SetDevType(int32_t type);
// Starts the pages: every page reads its values from the unit (each shows that it is
// reading, then the values, or why it could not).
VANCFG_API int32_t VANCFG_ActivePage();
