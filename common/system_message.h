// The system's message text for an error code, as the programs print it.
#pragma once

#include <cstdint>
#include <string>

class SystemInfo;

// Cuts every trailing byte of value 32 or less and every trailing full stop.
std::string TrimSystemMessage(const std::string& text);

// The system's text for the code, trimmed; empty when the system has none.
std::string SystemMessage(SystemInfo& system, uint32_t code);
