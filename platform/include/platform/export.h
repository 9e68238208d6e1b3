#pragma once

// Symbols of liblumo_platform.so. The platform is one shared library so that the
// clock, the debug sink and the last-error value are one instance for every
// library and program of the process.
#define LUMO_PLATFORM_API __attribute__((visibility("default")))
