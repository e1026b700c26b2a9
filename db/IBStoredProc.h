#pragma once
// TIBStoredProc: calls one executable stored procedure.
//   StoredProcName  the procedure (dialect 1: any case; dialect 3: as stored, an
//                   unquoted name not found as written is tried in upper case)
//   Prepare         reads the procedure's parameters from RDB$PROCEDURE_PARAMETERS,
//                   builds "EXECUTE PROCEDURE name :"IN1", ..." (StatementText) and
//                   prepares it. A text given with SetStatementText (e.g. one cached
//                   from an earlier Prepare) is used as it is, without reading the
//                   system tables; its parameters then come from the statement
//                   (inputs from its markers, outputs from its result columns).
//   Params          inputs first, then outputs (ParamInfo gives name and direction);
//                   ParamByName finds an input, then an output, exactly and then
//                   without regard to case. Inputs take values; outputs hold the
//                   result row after ExecProc and can only be cleared.
//   ExecProc        executes in the transaction (which must be active)
// Selectable procedures are read as cursors through TIBSQL with
// "SELECT * FROM name(...)".
#include <string>
#include <vector>

#include "db/IBSQL.h"

namespace mirro {

enum class TParamType { Unknown, Input, Output, InputOutput, Result };

struct TProcParamInfo {
    std::string Name;
    TParamType ParamType = TParamType::Unknown;
};

class TIBStoredProc {
public:
    explicit TIBStoredProc(TIBDatabase* database = nullptr, TIBTransaction* transaction = nullptr);
    TIBStoredProc(const TIBStoredProc&) = delete;
    TIBStoredProc& operator=(const TIBStoredProc&) = delete;

    TIBDatabase* Database() const { return statement_.Database(); }
    void SetDatabase(TIBDatabase* database);
    TIBTransaction* Transaction() const { return statement_.Transaction(); }
    void SetTransaction(TIBTransaction* transaction) { statement_.SetTransaction(transaction); }

    const std::string& StoredProcName() const { return procName_; }
    void SetStoredProcName(const std::string& name);
    const std::string& StatementText() const { return statementText_; }
    void SetStatementText(const std::string& text);

    void Prepare();
    bool Prepared() const { return statement_.Prepared(); }
    void UnPrepare();
    void ExecProc();

    size_t ParamCount() const { return params_.size(); }
    const std::vector<TProcParamInfo>& ParamInfo() const { return params_; }
    TIBXSQLVAR& Params(size_t index);
    TIBXSQLVAR& ParamByName(const std::string& name);  // EIBClientError when missing
    TIBXSQLVAR* FindParam(const std::string& name);

    TIBSQL& Statement() { return statement_; }

private:
    std::vector<TProcParamInfo> ReadServerParams(std::string& storedName);
    void Link();

    TIBSQL statement_;
    std::string procName_;
    std::string statementText_;
    bool textGiven_ = false;
    std::vector<TProcParamInfo> params_;
    std::vector<TIBXSQLVAR*> vars_;  // parallel to params_
};

}  // namespace mirro
