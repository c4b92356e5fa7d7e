// EngineCredits: the version numbers, authors, licences and third-party
// notices scripts read through Engine. All of it is fixed when the engine is
// built; the numbers agree with the version string start-up prints.
#pragma once

#include "core/typedefs.h"

class Array;
class Dictionary;
class String;

namespace EngineCredits {

constexpr int VERSION_MAJOR = 3;
constexpr int VERSION_MINOR = 1;
constexpr int VERSION_PATCH = 0;
constexpr const char *VERSION_STATUS = "beta7";
constexpr const char *VERSION_BUILD = "official";
constexpr int VERSION_YEAR = 2019;
// Empty: this build carries no revision hash.
constexpr const char *VERSION_HASH = "";

Dictionary get_author_info();
Dictionary get_donor_info();
// [{"name", "parts": [{"files", "copyright", "license"}]}], one per component.
Array get_copyright_info();
// Licence name to licence text, for every licence the components use.
Dictionary get_license_info();
String get_license_text();

} // namespace EngineCredits
