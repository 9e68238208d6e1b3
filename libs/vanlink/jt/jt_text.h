#pragma once

// Texts a terminal sends (plate, maker, model) are GBK bytes of its own choosing. Lumo
// shows them as text only: converted to UTF-8, every control character and every byte
// that is no GBK dropped, cut to max bytes at a character boundary.

#include <cstddef>
#include <string>

std::string TerminalText(const std::string& gbk, size_t max);
