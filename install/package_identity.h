// The identity that make-package records in a described package, in "package.ini" beside
// install.exe: section [Package] with Name (the app's display name, which install.exe must be
// given), Folder (the app's folder at the top of the chosen drive), Log (its uninstall log's name
// in the install root, without ".del") and Version. A package without a Folder there is
// hand-written: its setup.bat makes whatever it makes on its own. One made before Name was
// recorded has none, and any name is taken for it.
#pragma once

#include <string>

class Profile;

constexpr char kPackageIdentityFile[] = "package.ini";

struct PackageIdentity {
  std::string folder;
  std::string log;  // Folder when the file gives none
  std::string version;
  std::string name;  // empty in a package made before it was recorded
};

// Reads <package_folder>\package.ini; false when it names no Folder. Each value is cut at 255
// characters, the room of an identity text.
bool ReadPackageIdentity(Profile& profile, const std::string& package_folder,
                         PackageIdentity* identity);
