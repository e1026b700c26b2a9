#pragma once
// TIBSQL: one SQL statement on a database, run in a transaction.
//   Database / Transaction  where it runs (no transaction: the database's
//                 default transaction); the transaction must be active to execute
//   SQL           the text; changing it unprepares the statement
//   ParamCheck    (default true) named parameters ":NAME" and ':"Quoted Name"'
//                 are rewritten to "?" markers (see SQLParamParser.h); false
//                 sends the text unchanged (PSQL bodies, DDL)
//   Prepare       prepares and describes parameters and result columns
//   ExecQuery     executes; a SELECT opens a cursor and fetches the first row
//                 (Eof() tells whether there was one); EXECUTE PROCEDURE with
//                 outputs makes its single output row current
//   Next          fetches the next row; false (and Eof) at the end
//   Close         closes the cursor
//   RowsAffected  rows touched by the last execution: inserted, updated or
//                 deleted rows for DML and EXECUTE PROCEDURE, rows fetched for
//                 SELECT, -1 for other statements
//   InlineBlobs   (default false) blob parameters whose content fits go as text
//                 inside the execution's message, and the server makes the
//                 blobs (no round trips of their own); the message stays within
//                 what the server takes, the other blobs are written first. Off:
//                 every blob parameter is written as a blob before the
//                 execution.
// Fields and Params are TIBXSQLVAR objects, found by position or by name
// (FieldByName compares alias names, exactly and then without regard to case;
// ParamByName compares names in upper case unless the marker was quoted).
#include <string>
#include <vector>

#include <ibase.h>

#include "db/IBClients.h"
#include "db/IBXSQLVar.h"
#include "db/SQLParamParser.h"

namespace mirro {

class TIBDatabase;
class TIBTransaction;

// Statement kinds, numbered as the server reports them (isc_info_sql_stmt_*).
enum class TIBSQLType {
    Unknown = 0,
    Select = 1,
    Insert = 2,
    Update = 3,
    Delete = 4,
    DDL = 5,
    GetSegment = 6,
    PutSegment = 7,
    ExecProcedure = 8,
    StartTransaction = 9,
    Commit = 10,
    Rollback = 11,
    SelectForUpdate = 12,
    SetGenerator = 13,
    Savepoint = 14
};

class TIBSQL : public TIBDatabaseClient, public TIBTransactionClient, public TIBXSQLVarOwner {
public:
    explicit TIBSQL(TIBDatabase* database = nullptr, TIBTransaction* transaction = nullptr);
    ~TIBSQL();
    TIBSQL(const TIBSQL&) = delete;
    TIBSQL& operator=(const TIBSQL&) = delete;

    TIBDatabase* Database() const { return database_; }
    void SetDatabase(TIBDatabase* database);
    // The explicit transaction, or the database's default one.
    TIBTransaction* Transaction() const;
    void SetTransaction(TIBTransaction* transaction);

    const std::string& SQL() const { return sql_; }
    void SetSQL(const std::string& text);
    bool ParamCheck() const { return paramCheck_; }
    void SetParamCheck(bool check);
    bool InlineBlobs() const { return inlineBlobs_; }
    void SetInlineBlobs(bool inlineBlobs) { inlineBlobs_ = inlineBlobs; }

    void Prepare();
    bool Prepared() const { return prepared_; }
    void Unprepare();
    void ExecQuery();
    bool Next();
    bool Eof() const { return eof_; }
    bool Open() const { return open_; }
    void Close();
    int RowsAffected();
    TIBSQLType SQLType() const { return type_; }
    // The text as sent to the server (markers rewritten).
    const std::string& ProcessedSQL() const { return processedSql_; }

    size_t FieldCount() const { return fields_.Count(); }
    TIBXSQLVAR& Fields(size_t index) const;
    TIBXSQLVAR& FieldByName(const std::string& name) const;  // EIBClientError when missing
    TIBXSQLVAR* FindField(const std::string& name) const;
    int FieldIndex(const std::string& name) const;  // -1 when missing

    size_t ParamCount() const { return params_.Count(); }
    TIBXSQLVAR& Params(size_t index) const;
    TIBXSQLVAR& ParamByName(const std::string& name);  // prepares; EIBClientError when missing
    TIBXSQLVAR* FindParam(const std::string& name);
    // The distinct parameter names in the order of their first use.
    std::vector<std::string> ParamNames() const;

    // For the other classes of this layer.
    isc_stmt_handle* Handle() { return &handle_; }
    TIBDatabase& OwnerDatabase() override;
    isc_tr_handle* OwnerTRHandle() override;

private:
    void BeforeDatabaseDisconnect(bool force) override;
    void DatabaseDestroyed() override;
    void BeforeTransactionEnd() override;
    void TransactionDestroyed() override;

    void CheckDatabase() const;
    void FreeHandle(bool ignoreErrors);
    void RegisterTransaction(TIBTransaction* transaction);
    void Describe(XSQLDA* sqlda, bool bind, TIBXSQLDA& target);
    void WritePendingBlobs();
    unsigned short Dialect() const;

    TIBDatabase* database_ = nullptr;
    TIBTransaction* transaction_ = nullptr;     // explicit one, or null
    TIBTransaction* registeredWith_ = nullptr;  // the one whose end closes our cursor
    std::string sql_;
    std::string processedSql_;
    bool paramCheck_ = true;
    bool inlineBlobs_ = false;
    isc_stmt_handle handle_ = 0;
    bool prepared_ = false;
    bool open_ = false;
    bool eof_ = true;
    bool singleton_ = false;
    TIBSQLType type_ = TIBSQLType::Unknown;
    std::vector<TSQLParamMarker> markers_;
    TIBXSQLDA params_;
    TIBXSQLDA fields_;
};

}  // namespace mirro
