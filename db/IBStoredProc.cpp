/*
 * Runs a stored procedure through an inner SQL statement. The text is either given by the caller
 * or built from the procedure's parameters in the system tables, then prepared and linked, so that
 * inputs and outputs appear as one list. The parameter descriptions and the variable pointers are
 * parallel vectors, and the pointers lead into the inner statement, so both are emptied whenever
 * it is unprepared. Executing or accessing a parameter prepares on demand.
 */
#include "db/IBStoredProc.h"

#include "db/IBDatabase.h"
#include "db/IBError.h"
#include "db/IBParamList.h"
#include "db/IBTransaction.h"

namespace mirro {

namespace {

// Doubles each quote inside the name, so A"B becomes "A""B".
std::string QuoteIdent(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// System tables keep names in fixed-width columns padded with blanks; without trimming, the
// padding would end up inside the quoted identifiers.
std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

}  // namespace

TIBStoredProc::TIBStoredProc(TIBDatabase* database, TIBTransaction* transaction) : statement_(database, transaction) {}

void TIBStoredProc::SetDatabase(TIBDatabase* database) {
    // Must come first, as the linked pointers belong to the statement prepared on the old
    // database.
    UnPrepare();
    statement_.SetDatabase(database);
}

void TIBStoredProc::SetStoredProcName(const std::string& name) {
    if (name == procName_) return;
    UnPrepare();
    procName_ = name;
    // A new name also discards a text set by SetStatementText, so the next Prepare builds one for
    // the new procedure.
    statementText_.clear();
    textGiven_ = false;
}

void TIBStoredProc::SetStatementText(const std::string& text) {
    UnPrepare();
    statementText_ = text;
    // An empty text returns to building the statement from the procedure name.
    textGiven_ = !text.empty();
}

void TIBStoredProc::UnPrepare() {
    statement_.Unprepare();
    params_.clear();
    vars_.clear();
}

// Looks the procedure up and returns its parameters, inputs before outputs and each group by
// number; storedName receives the name as the server spells it.
std::vector<TProcParamInfo> TIBStoredProc::ReadServerParams(std::string& storedName) {
    TIBDatabase* db = statement_.Database();
    if (!db) throw EIBClientError("Stored procedure has no database");
    db->CheckActive();
    std::string name = procName_;
    bool quoted = name.size() >= 2 && name.front() == '"' && name.back() == '"';
    if (quoted) {
        std::string inner;
        // Strips the outer quotes and halves doubled ones: "A""B" gives A"B.
        for (size_t i = 1; i + 1 < name.size(); ++i) {
            inner += name[i];
            if (name[i] == '"' && name[i + 1] == '"') ++i;
        }
        name = inner;
    } else if (db->SQLDialect() < 3) {
        name = IBUpperCase(name);
    }
    std::vector<std::string> candidates{name};
    // The exact spelling is tried first, then upper case: addEmp is looked up as addEmp and then
    // as ADDEMP. A quoted name is tried only as written.
    if (!quoted && IBUpperCase(name) != name) candidates.push_back(IBUpperCase(name));

    TIBSQL q(db, statement_.Transaction());
    // The left join yields one row with a null parameter name for a procedure without parameters,
    // so no row at all means there is no such procedure. Procedures inside packages are excluded.
    q.SetSQL(
        "SELECT P.RDB$PROCEDURE_NAME, PP.RDB$PARAMETER_NAME, PP.RDB$PARAMETER_TYPE "
        "FROM RDB$PROCEDURES P LEFT JOIN RDB$PROCEDURE_PARAMETERS PP "
        "ON PP.RDB$PROCEDURE_NAME = P.RDB$PROCEDURE_NAME AND PP.RDB$PACKAGE_NAME IS NOT DISTINCT FROM "
        "P.RDB$PACKAGE_NAME "
        "WHERE P.RDB$PROCEDURE_NAME = :NAME AND P.RDB$PACKAGE_NAME IS NULL "
        "ORDER BY PP.RDB$PARAMETER_TYPE, PP.RDB$PARAMETER_NUMBER");
    TIBTransaction* tr = q.Transaction();
    TIBTransaction own(db);
    // Without an active transaction the lookup runs in a short read-only one of its own, so it
    // does not start the caller's.
    if (!tr || !tr->InTransaction()) {
        own.Params() = {"read", "read_committed", "rec_version", "nowait"};
        own.StartTransaction();
        q.SetTransaction(&own);
    }
    for (const auto& candidate : candidates) {
        q.ParamByName("NAME").SetAsString(candidate);
        q.ExecQuery();
        if (q.Eof()) {
            q.Close();
            continue;
        }
        std::vector<TProcParamInfo> result;
        storedName = TrimRight(q.Fields(0).AsString());
        for (; !q.Eof(); q.Next()) {
            if (q.Fields(1).IsNull()) continue;  // a procedure without parameters
            TProcParamInfo info;
            info.Name = TrimRight(q.Fields(1).AsString());
            info.ParamType = q.Fields(2).AsInteger() == 0 ? TParamType::Input : TParamType::Output;
            result.push_back(info);
        }
        q.Close();
        return result;
    }
    // Answered as the server answers a statement that names an unknown
    // procedure, so that callers tell it from other errors by its code.
    throw EIBInterBaseError("Stored procedure \"" + procName_ + "\" not found",
                            {isc_dsql_error, isc_dsql_procedure_err}, -204);
}

void TIBStoredProc::Prepare() {
    if (statement_.Prepared()) return;
    TIBDatabase* db = statement_.Database();
    if (!db) throw EIBClientError("Stored procedure has no database");
    db->CheckActive();
    // A built text is kept after UnPrepare, so preparing again does not read the system tables a
    // second time.
    if (!textGiven_ && statementText_.empty()) {
        if (procName_.empty()) throw EIBClientError("Stored procedure name is empty");
        std::string storedName;
        std::vector<TProcParamInfo> server = ReadServerParams(storedName);
        const bool dialect3 = db->SQLDialect() >= 3;
        // In dialect 3 a procedure ADD_EMP with inputs ID and NAME gives EXECUTE PROCEDURE
        // "ADD_EMP" :"ID", :"NAME". Lower dialects take double quotes as string delimiters, so the
        // name stays bare there; the markers may be quoted anyway, since they become "?" before
        // sending.
        std::string text = "EXECUTE PROCEDURE " + (dialect3 ? QuoteIdent(storedName) : storedName);
        bool first = true;
        for (const auto& p : server) {
            if (p.ParamType != TParamType::Input) continue;
            text += first ? " " : ", ";
            text += ":" + QuoteIdent(p.Name);
            first = false;
        }
        statementText_ = text;
    }
    // The named markers depend on this; otherwise they would reach the server unchanged.
    statement_.SetParamCheck(true);
    statement_.SetSQL(statementText_);
    statement_.Prepare();
    Link();
}

void TIBStoredProc::Link() {
    params_.clear();
    vars_.clear();
    for (size_t i = 0; i < statement_.ParamCount(); ++i) {
        TIBXSQLVAR& v = statement_.Params(i);
        bool seen = false;
        // A name used more than once is listed once, with the variable of its first use: inputs
        // ID, QTY, ID and an output TOTAL link as ID, QTY, TOTAL.
        for (const auto& p : params_) seen = seen || (p.ParamType == TParamType::Input && p.Name == v.Name());
        if (seen) continue;
        params_.push_back({v.Name(), TParamType::Input});
        vars_.push_back(&v);
    }
    // Outputs follow the distinct inputs, so with two of those the first output has index 2.
    for (size_t i = 0; i < statement_.FieldCount(); ++i) {
        TIBXSQLVAR& v = statement_.Fields(i);
        params_.push_back({v.AliasName(), TParamType::Output});
        vars_.push_back(&v);
    }
}

void TIBStoredProc::ExecProc() {
    // Does nothing when already prepared, so input values set beforehand are not lost to a new
    // link.
    Prepare();
    statement_.ExecQuery();
}

TIBXSQLVAR& TIBStoredProc::Params(size_t index) {
    Prepare();
    if (index >= vars_.size()) throw EIBClientError("Parameter index " + std::to_string(index) + " out of range");
    // The reference points into the inner statement and must not be used after UnPrepare or a
    // change of name, text or database.
    return *vars_[index];
}

TIBXSQLVAR* TIBStoredProc::FindParam(const std::string& name) {
    Prepare();
    // An exact match wins over one that differs in case, so "Id" and "ID" can be told apart.
    // Within each pass an input is found before an output of the same name.
    for (size_t i = 0; i < params_.size(); ++i)
        if (params_[i].Name == name) return vars_[i];
    for (size_t i = 0; i < params_.size(); ++i)
        if (IBSameText(params_[i].Name, name)) return vars_[i];
    return nullptr;
}

TIBXSQLVAR& TIBStoredProc::ParamByName(const std::string& name) {
    TIBXSQLVAR* v = FindParam(name);
    if (!v) throw EIBClientError("Parameter \"" + name + "\" not found");
    return *v;
}

}  // namespace mirro
