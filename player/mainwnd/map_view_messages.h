#pragma once

// The messages the map view sends its owner (the main window), with a synchronous
// send while the page calls its scripting interface.

#include <cstdint>

constexpr unsigned WM_MAP_LOAD_FAILED = 0x465;   // the page's script could not start
constexpr unsigned WM_MAP_MARKER_CLICK = 0x467;  // wParam: the marker's id (UTF-8, valid during the call)
constexpr unsigned WM_MAP_LOADED = 0x468;        // the page is ready
