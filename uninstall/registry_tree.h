// Removal of a registry key with every key below it, in the 32-bit registry view.
#pragma once

#include <string>

#include "registry.h"

class Console;

// Writes the root prefix and "<path>..." at once, the lines of the keys below, then the key's
// status: "OK", "FAILED" or "NOT FOUND". A key that exists but cannot be deleted, or that can be
// read but not opened for deletion ("ACCESS DENIED"), sets *success to false. A key path of fewer
// than two names (empty, a lone backslash, "Software", "\SYSTEM", "Software\") names the root or
// a key right below it: it is refused with "REFUSED", deletes nothing and also sets *success to
// false. The path is opened one name at a time, each relative to the key before it and as itself;
// a registry link on the way refuses the entry with "REFUSED a key path through a registry link: "
// and the root's name and the path up to the link, deletes nothing and sets *success to false.
// The keys below are reached through their parents' handles and deleted through their own. A
// registry link as the last name or below it is deleted as the link ("OK"), and the key it leads
// to is neither entered nor touched.
void DeleteRegistryTree(Console& console, Registry& registry, RegKey root,
                        const std::string& key_path, bool* success);
