// The uninstall logs that a new install root takes over from the one moved aside.
#pragma once

#include <string>

class HeldObject;
struct InstallPlatform;

// Goes through the names ending in ".del" directly in the moved root, each opened relative to
// the held folder as itself. One is carried over when it is a plain file with one link (no link,
// no folder) whose bytes match the digest in the entry of <entry_root>\<name> (kLogDigestValue,
// written at registration): it is made anew in root with those bytes and the root's inherited
// access list, with the line "Carried over <root>\<name>: its contents are as this installer
// wrote them". Any other is left where it is, with the line "The uninstall log <moved
// root>\<name> was left behind: <reason>". Nothing else is carried. A moved root that cannot be
// listed gives nothing.
void CarryVouchedLogs(InstallPlatform& platform, HeldObject& moved_folder, const std::string& root,
                      const std::string& moved_root, const std::string& entry_root);
