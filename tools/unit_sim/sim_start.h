#pragma once

// What both simulators (lumo_unit_sim and lumo_jt_sim) do before they serve: report
// options that did not parse, block the signals they stop on, start libavfile and load
// the folder of recordings; and the number parser of their options.

#include <signal.h>

#include <initializer_list>
#include <string>

class CRecordings;

// The exit code for options that did not parse: --help's usage on standard output (0),
// an error on standard error (1).
int ReportOptions(const std::string& message);
// Blocks SIGINT, SIGTERM and extra for sigwait (in every thread made afterwards) and
// ignores SIGPIPE; the set blocked.
sigset_t BlockStopSignals(std::initializer_list<int> extra = {});
// Starts libavfile and loads folder; false, the error written as "program: error", when
// it cannot be loaded.
bool LoadRecordings(const char* program, const std::string& folder, CRecordings& recordings);
// text as a whole decimal number in min..max.
bool ParseNumber(const char* text, long min, long max, int& out);
