#pragma once
// Kinds of database objects that the administration code tests, creates and
// drops (TMirrovan::ObjectExists, CreateObject, DropObject), with the word
// that their statements and messages use.
//   0 TABLE   1 PROCEDURE   2 TRIGGER   3 EXTERNAL FUNCTION   4 GENERATOR   5 ROLE
#include <array>

namespace mirro {

enum TObjectKind : int {
    kObjTable = 0,
    kObjProcedure = 1,
    kObjTrigger = 2,
    kObjExternalFunction = 3,
    kObjGenerator = 4,
    kObjRole = 5,
};

inline constexpr std::array<const char*, 6> kObjectKindWords = {
    "TABLE", "PROCEDURE", "TRIGGER", "EXTERNAL FUNCTION", "GENERATOR", "ROLE"};

inline bool IsValidObjectKind(int kind) { return kind >= 0 && kind < static_cast<int>(kObjectKindWords.size()); }

}  // namespace mirro
