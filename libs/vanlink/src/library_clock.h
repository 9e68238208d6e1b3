#pragma once

// The clock of the library's time-outs and periods: a session's set-up and reply
// time-outs, a lost connection and the keep-alives, the login service's and the JT/T
// service's sweeps and waits. The system's monotonic clock unless a test gave another;
// never the process's replaceable clock (platform's CurrentClock), so that nothing
// else in the process moves the library's time. Only the decisions of time run on it:
// sockets are still watched in real time, in short slices.

namespace lumo {
class Clock;
}

lumo::Clock& LibraryClock();
// Gives the library a clock (null: back to the system's). Sessions take the clock when
// they are made and the services when they start, so a test calls it before it opens
// anything and again after it has closed everything.
void UseLibraryClock(lumo::Clock* clock);
