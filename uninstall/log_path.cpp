/*
 * Keeps the typed path beside its one resolution, made here.
 */
#include "log_path.h"

LogPath ResolveLogPath(FileSystem& files, const std::string& given) {
  return LogPath{given, ResolvePath(files, given)};
}
