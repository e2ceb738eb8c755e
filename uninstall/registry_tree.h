// Removal of a registry key with every key below it, in the 32-bit registry view.
#pragma once

#include <string>

#include "registry.h"

class Console;

// Writes the root prefix and "<path>..." at once, the lines of the keys below, then the key's
// status: "OK", "FAILED" or "NOT FOUND". Only a key that is not there ("the key does not exist",
// or deleted meanwhile) is "NOT FOUND"; a key on the way or at the end that cannot be opened for
// another reason is "FAILED". A key that exists but cannot be deleted, that cannot be read, or
// that can be read but not opened for deletion ("ACCESS DENIED"), sets *success to false. A key
// path of fewer than two names (empty, a lone backslash, "Software", "\SYSTEM", "Software\")
// names the root or a key right below it, and Software\Classes and the containers right below it
// that every app shares (CLSID, AppID, ...) hold other apps' keys: such a path is refused with
// "REFUSED", deletes nothing and also sets *success to false. The path is opened one name at a
// time, in wide characters, each relative to the key before it and as itself; a registry link on
// the way refuses the entry with "REFUSED a key path through a registry link: " and the root's
// name and the path up to the link, deletes nothing and sets *success to false. The one exception
// is a link at or below Software\Classes that leads into the root's own classes store (the
// system's own links do): it is followed. The keys below are listed by their wide names, reached
// through their parents' handles and deleted through their own; their lines show the names in
// the code page. A registry link as the last name or below it is deleted as the link ("OK"), and
// the key it leads to is neither entered nor touched.
void DeleteRegistryTree(Console& console, Registry& registry, RegKey root,
                        const std::string& key_path, bool* success);

// The key path as the removal reads it: its names joined by single backslashes, with nothing
// for the empty names that a leading, doubled or trailing backslash makes. Two key paths name
// the same key when these agree, letter case aside; so a log can name one key under both roots,
// once as "Software\Maker\App" and once as "Software\Maker\App\", two entry names of one
// section.
std::string KeyPathAsRemoved(Registry& registry, const std::string& key_path);
