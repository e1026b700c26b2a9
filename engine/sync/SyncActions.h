#pragma once
// The synchronization actions of a relation (column SYNCACTIONS of RELATIONS)
// and their text form.
//
// Text: lines separated by line breaks, each trimmed, each one of
//   action line     hexadecimal digits, then the end of the line or ";" and
//                   parameters name=value separated by ";". Every digit is one
//                   action (its value a set of the kSync* flags of
//                   ReplSyncTypes.h); all actions of the line share the
//                   parameters "WHERE:SRC" and "WHERE:TGT" (condition names;
//                   parameter names without regard to case, others ignored).
//   condition line  an identifier (letters, digits, "_"), optional blanks, "="
//                   and the condition text (an SQL search condition). A name
//                   defined twice keeps its first text.
//   anything else   ignored.
// Example: "13;WHERE:SRC=Active" gives the actions 1 and 3 with the source
// condition Active, defined by "Active = STATUS='A'".
//
// Condition texts are SQL written by the administrator; the run puts them
// into its statements as they stand.
#include <string>
#include <vector>

#include "engine/sync/ReplSyncTypes.h"

namespace mirro {

struct TSyncCondition {
    std::string Name;
    std::string Condition;
};

// The parsed actions of one relation: actions in text order; conditions in
// text order with names unique without regard to case.
struct TSyncActions {
    std::vector<TSyncAction> Actions;
    std::vector<TSyncCondition> Conditions;
};

// Index of the condition so named (without regard to case), -1 when none.
int FindSyncCondition(const std::string& name, const TSyncActions& actions);
// Trims text, then moves its leading identifier characters (ASCII letters,
// digits, "_") to ident.
void CutSyncIdent(std::string& text, std::string& ident);

// The operations below are also TMirrovan::ParseSyncActions and
// TMirrovan::SyncActionsToText.

// Parses text into actions (emptied first). With resolve, each action's
// WhereSrc and WhereTgt become the text of the condition so named, or empty
// when no condition has that name.
void ParseSyncActions(const std::string& text, bool resolve, TSyncActions& actions);
// Prints actions so that ParseSyncActions reads back the same actions and
// conditions (for action values 0..15, identifier names and condition texts
// that are single trimmed lines): consecutive actions with equal condition names share a line
// ("12;WHERE:SRC=A;WHERE:TGT=B", digits upper case, names trimmed), then one
// "name=condition" line per condition; lines end with CR LF, the last has
// none.
void SyncActionsToText(const TSyncActions& actions, std::string& text);

}  // namespace mirro
