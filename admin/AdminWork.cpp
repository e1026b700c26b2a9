/*
 * Gives the administration code a scoped unit of work on the configuration transaction, two text
 * helpers for building SQL, and the removal of a trigger together with its numbered parts. The
 * trigger functions rest on the text helpers: the stored name is escaped, quoted and used as a
 * LIKE prefix, and the names found are dropped before the trigger itself.
 */
#include "admin/AdminWork.h"

#include "base/StrUtils.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"
#include "engine/ObjectKinds.h"

namespace mirro {

TConfigWork::TConfigWork(TMirrovan& replicator)
    : replicator_(replicator), wasActive_(replicator.ConfigTransaction().InTransaction()) {
    if (!wasActive_) replicator_.StartTransaction(replicator_.ConfigTransaction());
}

TConfigWork::~TConfigWork() {
    if (done_) return;
    try {
        replicator_.Rollback(replicator_.ConfigTransaction(), wasActive_, true);
    } catch (...) {
        // the error that ended the work is already on its way to the caller
    }
}

void TConfigWork::Commit() {
    replicator_.Commit(replicator_.ConfigTransaction(), wasActive_);
    // Set only once the commit has returned, so a commit that throws still leads to the rollback
    // in the destructor.
    done_ = true;
}

std::string SqlString(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    out += '\'';
    return out;
}

std::string LikeEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '_' || c == '%' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::vector<std::string> TriggerParts(TMirrovan& r, TIBDatabase& db, const std::string& triggerName) {
    const std::string stored = TMirrovan::NormalizeName(db.SQLDialect(), triggerName);
    TIBSQL query(&db, &db.DefaultTransaction());
    query.SetSQL("SELECT RDB$TRIGGER_NAME FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME LIKE " +
                 SqlString(LikeEscaped(stored + "_") + "%") + " ESCAPE '\\'");
    // Only a transaction started here is committed here; one the caller already had open stays
    // open.
    const bool started = !db.DefaultTransaction().InTransaction();
    if (started) r.StartTransaction(db.DefaultTransaction());
    std::vector<std::string> parts;
    r.SQLExecQuery(query);
    while (!query.Eof()) {
        const std::string name = TrimRight(query.Fields(0).AsString());
        // The pattern guarantees the prefix and its underscore, so the suffix starts right after
        // them: for TG_A, the name TG_A_12 gives 12 and is kept, while TG_A_X1 fails the digit
        // test.
        const std::string suffix = name.substr(stored.size() + 1);
        if (!suffix.empty() && suffix.find_first_not_of("0123456789") == std::string::npos) parts.push_back(name);
        r.SQLNext(query);
    }
    query.Close();
    if (started) r.Commit(db.DefaultTransaction(), false);
    return parts;
}

void DropTriggerWithParts(TMirrovan& r, TIBDatabase& db, const std::string& triggerName) {
    for (const std::string& part : TriggerParts(r, db, triggerName)) r.DropObject(db, kObjTrigger, part, false);
    r.DropObject(db, kObjTrigger, triggerName, false);
}

}  // namespace mirro
