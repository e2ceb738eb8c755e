// Starts one command line of the uninstall log through the shell.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Console;
class Processes;
class SystemInfo;

// The items of a command line: separators are the characters 1 to 32 in runs, a double quote at
// the start of an item quotes it up to the next lone double quote, and "" inside stands for ".
// starts, when given, gets where each item begins in the command line, its quote included.
std::vector<std::string> SplitCommandItems(const std::string& command_line,
                                           std::vector<size_t>* starts = nullptr);

// The parameter text for the items after the first.
std::string JoinParameters(const std::vector<std::string>& parameters);

// Starts the command and, when wait is true, waits for it and returns its exit code; -1 in every
// other case. A failed start writes the system's message as one line. A command line without any
// item raises "List index out of bounds (0)". started, when given, is called as soon as the
// start has returned, whether it succeeded or not, and before anything is waited for.
int32_t RunCommand(Console& console, Processes& processes, SystemInfo& system,
                   const std::string& command_line, bool wait,
                   const std::function<void()>& started = nullptr);

// Starts the program, named by its full path, with the parameter text as they are, expanding
// nothing, and waits for it as RunCommand does.
int32_t RunProgram(Console& console, Processes& processes, SystemInfo& system,
                   const std::string& program, const std::string& parameters,
                   const std::function<void()>& started = nullptr);
