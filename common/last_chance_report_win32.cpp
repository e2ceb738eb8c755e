/*
 * Writes the report to the console in one call, with the module's path cut to its file name.
 */
#include "last_chance_report.h"
#include "win32_platform.h"

void WriteLastChanceReport(Console& console, SystemInfo& system, const std::string& class_name,
                           const std::string& message, uintptr_t raise_address) {
  console.Write(FormatLastChanceReport(class_name, FileNamePart(system.ModulePath()),
                                       OffsetInImage(raise_address), message));
}
