/*
 * Runs one SQL statement through the server's DSQL calls. Prepare allocates the handle, learns the
 * statement type and describes parameters and columns; ExecQuery then sends pending blobs,
 * executes and, for a select, fetches the first row, after which Next and Close drive the cursor.
 * The flags open_, singleton_ and eof_ tell a server cursor from a single output row and from no
 * row. The statement registers as a client of its database and of one transaction, whose callbacks
 * release the cursor or handle and clear pointers before they go stale.
 */
#include "db/IBSQL.h"

#include <algorithm>

#include "db/IBBlob.h"
#include "db/IBDatabase.h"
#include "db/IBError.h"
#include "db/IBInfo.h"
#include "db/IBParamList.h"
#include "db/IBTransaction.h"

namespace mirro {

namespace {

// A read-only transaction that lives for one call; committed (nothing to
// write) when the object goes.
class TTemporaryTransaction {
public:
    TTemporaryTransaction() = default;
    TTemporaryTransaction(const TTemporaryTransaction&) = delete;
    TTemporaryTransaction& operator=(const TTemporaryTransaction&) = delete;
    ~TTemporaryTransaction() {
        if (handle_) {
            TStatusVector status;
            isc_commit_transaction(status.get(), &handle_);
            // A failed commit leaves the transaction active, so it is rolled back rather than left
            // open on the connection.
            if (status.Failed()) isc_rollback_transaction(status.get(), &handle_);
        }
    }
    isc_tr_handle* Start(TIBDatabase& db) {
        static const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                   isc_tpb_nowait};
        TStatusVector status;
        // If the start fails, handle_ stays 0 and the destructor has nothing to end.
        isc_start_transaction(status.get(), &handle_, 1, db.Handle(), static_cast<int>(sizeof tpb), tpb);
        db.CheckStatus(status);
        return &handle_;
    }

private:
    isc_tr_handle handle_ = 0;
};

}  // namespace

TIBSQL::TIBSQL(TIBDatabase* database, TIBTransaction* transaction) {
    SetDatabase(database);
    SetTransaction(transaction);
}

TIBSQL::~TIBSQL() {
    if (database_ && database_->Connected()) {
        if (open_) {
            TStatusVector status;
            // Closes the cursor directly instead of through Close, which passes a failure to
            // CheckStatus; here the status is ignored, as an exception must not leave a
            // destructor.
            isc_dsql_free_statement(status.get(), &handle_, DSQL_close);
        }
        FreeHandle(true);
    }
    // Both registrations end here, otherwise the transaction and the database would keep a pointer
    // to a destroyed client.
    RegisterTransaction(nullptr);
    if (database_) database_->RemoveClient(this);
}

void TIBSQL::SetDatabase(TIBDatabase* database) {
    if (database == database_) return;
    if (database_) {
        if (open_) Close();
        // A statement handle belongs to the connection that allocated it, so it is dropped before
        // the switch; the SQL text stays and the next Prepare allocates a new handle.
        FreeHandle(true);
        prepared_ = false;
        database_->RemoveClient(this);
    }
    database_ = database;
    if (database_) database_->AddClient(this);
}

TIBTransaction* TIBSQL::Transaction() const {
    if (transaction_) return transaction_;
    return database_ ? &database_->DefaultTransaction() : nullptr;
}

void TIBSQL::SetTransaction(TIBTransaction* transaction) {
    if (transaction == transaction_) return;
    // The open cursor lives in the old transaction and cannot move to the new one. The prepared
    // statement is kept.
    if (open_) Close();
    transaction_ = transaction;
    // An explicit transaction is watched from now on, so that its destruction
    // clears the pointer; the default one is watched once it runs the statement.
    RegisterTransaction(transaction);
}

// Keeps at most one registration: the old transaction is left before the new one is joined, and a
// null argument only leaves. Repeating the same transaction does nothing, so it is not added
// twice.
void TIBSQL::RegisterTransaction(TIBTransaction* transaction) {
    if (registeredWith_ == transaction) return;
    if (registeredWith_) registeredWith_->RemoveClient(this);
    registeredWith_ = transaction;
    if (registeredWith_) registeredWith_->AddClient(this);
}

void TIBSQL::SetSQL(const std::string& text) {
    // Setting the same text again keeps the prepared statement and its parameter values.
    if (text == sql_) return;
    Unprepare();
    sql_ = text;
}

void TIBSQL::SetParamCheck(bool check) {
    if (check == paramCheck_) return;
    Unprepare();
    paramCheck_ = check;
}

void TIBSQL::CheckDatabase() const {
    if (!database_) throw EIBClientError("Statement has no database");
    database_->CheckActive();
}

unsigned short TIBSQL::Dialect() const { return static_cast<unsigned short>(database_->SQLDialect()); }

TIBDatabase& TIBSQL::OwnerDatabase() {
    CheckDatabase();
    return *database_;
}

isc_tr_handle* TIBSQL::OwnerTRHandle() {
    // The registered transaction goes first, since it is the one the statement was run in;
    // Transaction() may by now name a different one.
    TIBTransaction* tr = registeredWith_ ? registeredWith_ : Transaction();
    if (!tr || !tr->InTransaction()) throw EIBClientError("Transaction is not active");
    return tr->Handle();
}

// Drops the statement on the server and resets the state. Without a connection only the local
// fields are reset. When errors are wanted, handle_ and prepared_ are cleared before CheckStatus
// gets the failure, so the dead handle is not used again.
void TIBSQL::FreeHandle(bool ignoreErrors) {
    open_ = false;
    singleton_ = false;
    eof_ = true;
    if (handle_ && database_ && database_->Connected()) {
        TStatusVector status;
        isc_dsql_free_statement(status.get(), &handle_, DSQL_drop);
        if (!ignoreErrors && status.Failed()) {
            handle_ = 0;
            prepared_ = false;
            database_->CheckStatus(status);
        }
    }
    handle_ = 0;
    prepared_ = false;
}

void TIBSQL::Unprepare() {
    if (open_) {
        try {
            Close();
        } catch (const EIBError&) {
            // the statement is dropped below anyway
        }
    }
    FreeHandle(true);
    params_.Clear();
    fields_.Clear();
    markers_.clear();
    type_ = TIBSQLType::Unknown;
}

// Fills the descriptor, enlarging it when needed. With room for 1 entry and 5 columns the server
// sets sqld to 5 while sqln is 1; the target is allocated for 5 and described again. The second
// call takes target.Data() afresh, because Allocate may have replaced the memory sqlda points to.
void TIBSQL::Describe(XSQLDA* sqlda, bool bind, TIBXSQLDA& target) {
    TStatusVector status;
    if (bind)
        isc_dsql_describe_bind(status.get(), &handle_, Dialect(), sqlda);
    else
        isc_dsql_describe(status.get(), &handle_, Dialect(), sqlda);
    database_->CheckStatus(status);
    if (sqlda->sqld > sqlda->sqln) {
        target.Allocate(sqlda->sqld);
        Describe(target.Data(), bind, target);
    }
}

void TIBSQL::Prepare() {
    if (prepared_) return;
    CheckDatabase();
    if (sql_.empty()) throw EIBClientError("Empty SQL statement");
    if (paramCheck_) {
        TParsedSQL parsed = ParseSQLParams(sql_);
        processedSql_ = std::move(parsed.text);
        markers_ = std::move(parsed.markers);
    } else {
        processedSql_ = sql_;
        markers_.clear();
    }
    TStatusVector status;
    if (!handle_) {
        isc_dsql_allocate_statement(status.get(), database_->Handle(), &handle_);
        database_->CheckStatus(status);
    }
    TIBTransaction* tr = Transaction();
    // The server prepares only inside a transaction; without an active one a
    // short read-only transaction serves (a prepared statement is not bound to
    // the transaction it was prepared in).
    TTemporaryTransaction temporary;
    // With an active transaction Start is not called, and the temporary object has nothing to end
    // when Prepare returns.
    isc_tr_handle* trHandle = tr && tr->InTransaction() ? tr->Handle() : temporary.Start(*database_);
    isc_dsql_prepare(status.get(), trHandle, &handle_, 0, processedSql_.c_str(), Dialect(), nullptr);
    if (status.Failed()) {
        EIBInterBaseError error = EIBInterBaseError::FromStatus(status.data);
        database_->NoteError(error);
        // Dropping the handle also clears the state, so a later Prepare starts with a new
        // statement.
        FreeHandle(true);
        throw error;
    }
    try {
        const char items[] = {isc_info_sql_stmt_type};
        // Room for the tag, a 2-byte length, a 4-byte number and the end mark: 1 + 2 + 4 + 1 = 8
        // bytes.
        char buffer[16];
        isc_dsql_sql_info(status.get(), &handle_, sizeof items, items, sizeof buffer, buffer);
        database_->CheckStatus(status);
        TIBInfoReader info(buffer, sizeof buffer);
        type_ = TIBSQLType::Unknown;
        while (info.Next())
            if (info.Tag() == isc_info_sql_stmt_type) type_ = static_cast<TIBSQLType>(info.Int());

        params_.Allocate(1);
        Describe(params_.Data(), true, params_);
        params_.Bind(this, true);
        // Markers and parameters are matched by position: the first marker in the text names the
        // first parameter.
        for (size_t i = 0; i < params_.Count() && i < markers_.size(); ++i)
            params_[i].SetParamName(markers_[i].name, markers_[i].quoted);
        // Parameters of one name are set together.
        for (size_t i = 0; i < params_.Count(); ++i) {
            // For parameters named A, B, A the first and third both get the list {0, 2} and the
            // second gets {1}. An unnamed parameter has only itself. The pointers refer to entries
            // of params_, so the lists are built after Describe has settled its size.
            std::vector<TIBXSQLVAR*> same;
            for (size_t j = 0; j < params_.Count(); ++j)
                if (i == j || (!params_[i].Name().empty() && params_[j].Name() == params_[i].Name()))
                    same.push_back(&params_[j]);
            params_[i].SetSiblings(std::move(same));
        }

        fields_.Allocate(1);
        Describe(fields_.Data(), false, fields_);
        fields_.Bind(this, false);
    } catch (...) {
        FreeHandle(true);
        params_.Clear();
        fields_.Clear();
        throw;
    }
    // Set last, so a failure in any step above leaves the statement unprepared.
    prepared_ = true;
}

void TIBSQL::WritePendingBlobs() {
    // A pending blob whose content fits travels as text inside the message,
    // saving the blob's own round trips, while the message stays within
    // what the server takes; the others are written first.
    constexpr size_t kMaxMessageBytes = 60000;
    // The starting total counts each pending blob as an id of 8 + 8 = 16 bytes. With a total of
    // 1000, a blob of 500 bytes sent as text adds 508 - 16 = 492 and makes it 1492. Earlier
    // parameters take the available room first.
    constexpr size_t kBlobIdBytes = sizeof(ISC_QUAD) + 8;
    size_t message = 0;
    for (size_t i = 0; i < params_.Count(); ++i)
        message += params_[i].HasPendingBlob() ? kBlobIdBytes : params_[i].MessageBytes();
    for (size_t i = 0; i < params_.Count(); ++i) {
        TIBXSQLVAR& p = params_[i];
        if (!p.HasPendingBlob()) continue;
        const int charset = inlineBlobs_ ? p.InlineBlobCharset() : -1;
        const size_t inlineBytes = p.PendingBlob().size() + 8;
        if (charset >= 0 && message + inlineBytes - kBlobIdBytes <= kMaxMessageBytes) {
            p.SendPendingBlobAsText(charset);
            // For content under 8 bytes the unsigned difference wraps, but the sum comes out
            // right: 3 bytes give 11 - 16, which lowers the total by 5.
            message += inlineBytes - kBlobIdBytes;
        } else {
            // The blob is created in the transaction of the coming execution; ExecQuery registers
            // it beforehand so that OwnerTRHandle returns that one.
            p.SetBlobId(WriteIBBlob(*database_, OwnerTRHandle(), p.PendingBlob()));
        }
    }
}

void TIBSQL::ExecQuery() {
    Prepare();
    TIBTransaction* tr = Transaction();
    if (!tr || !tr->InTransaction()) throw EIBClientError("Transaction is not active");
    // A cursor left from an earlier run is closed before the registration moves, as it may belong
    // to another transaction.
    if (open_) Close();
    RegisterTransaction(tr);
    singleton_ = false;
    WritePendingBlobs();
    XSQLDA* in = params_.Count() > 0 ? params_.Data() : nullptr;
    TStatusVector status;
    switch (type_) {
        case TIBSQLType::Select:
        case TIBSQLType::SelectForUpdate:
            isc_dsql_execute2(status.get(), tr->Handle(), &handle_, Dialect(), in, nullptr);
            database_->CheckStatus(status);
            open_ = true;
            eof_ = false;
            // Fetches the first row at once, so eof_ is already true after ExecQuery when the
            // result is empty.
            Next();
            break;
        case TIBSQLType::ExecProcedure:
            // A procedure's output row comes back with the execution itself and lands in fields_;
            // no cursor is opened, and singleton_ marks that row as readable.
            isc_dsql_execute2(status.get(), tr->Handle(), &handle_, Dialect(), in,
                              fields_.Count() > 0 ? fields_.Data() : nullptr);
            database_->CheckStatus(status);
            singleton_ = fields_.Count() > 0;
            eof_ = !singleton_;
            break;
        default:
            isc_dsql_execute(status.get(), tr->Handle(), &handle_, Dialect(), in);
            database_->CheckStatus(status);
            eof_ = true;
            break;
    }
}

bool TIBSQL::Next() {
    // The single output row was delivered by ExecQuery, so the first Next already moves past it.
    if (singleton_) {
        singleton_ = false;
        eof_ = true;
        return false;
    }
    if (!open_) throw EIBClientError("Cursor is not open");
    if (eof_) return false;
    TStatusVector status;
    ISC_STATUS rc = isc_dsql_fetch(status.get(), &handle_, Dialect(), fields_.Data());
    // isc_dsql_fetch returns 100 at the end of the cursor, which is not an error and is handled
    // before the status check.
    if (rc == 100) {
        eof_ = true;
        return false;
    }
    database_->CheckStatus(status);
    return true;
}

void TIBSQL::Close() {
    singleton_ = false;
    eof_ = true;
    if (!open_) return;
    // Cleared before the server call, so the cursor counts as closed even if that call fails.
    // DSQL_close ends only the cursor; the statement stays prepared for another ExecQuery.
    open_ = false;
    if (!database_ || !database_->Connected()) return;
    TStatusVector status;
    isc_dsql_free_statement(status.get(), &handle_, DSQL_close);
    database_->CheckStatus(status);
}

int TIBSQL::RowsAffected() {
    if (!prepared_) return -1;
    TStatusVector status;
    const char items[] = {isc_info_sql_records};
    char buffer[128];
    isc_dsql_sql_info(status.get(), &handle_, sizeof items, items, sizeof buffer, buffer);
    database_->CheckStatus(status);
    int64_t selected = 0, inserted = 0, updated = 0, deleted = 0;
    TIBInfoReader info(buffer, sizeof buffer);
    while (info.Next()) {
        if (info.Tag() != isc_info_sql_records) continue;
        // The records item holds a nested list of counts in the same tag, length and value form,
        // so a second reader walks its value.
        TIBInfoReader counts(info.Value(), info.Length());
        while (counts.Next()) {
            switch (counts.Tag()) {
                case isc_info_req_select_count:
                    selected = counts.Int();
                    break;
                case isc_info_req_insert_count:
                    inserted = counts.Int();
                    break;
                case isc_info_req_update_count:
                    updated = counts.Int();
                    break;
                case isc_info_req_delete_count:
                    deleted = counts.Int();
                    break;
                default:
                    break;
            }
        }
    }
    switch (type_) {
        case TIBSQLType::Select:
        case TIBSQLType::SelectForUpdate:
            return static_cast<int>(selected);
        case TIBSQLType::Insert:
        case TIBSQLType::Update:
        case TIBSQLType::Delete:
        case TIBSQLType::ExecProcedure:
            // Changes are added up: 2 inserted and 3 updated rows give 5. Statement types not
            // listed here give -1, as does an unprepared statement.
            return static_cast<int>(inserted + updated + deleted);
        default:
            return -1;
    }
}

TIBXSQLVAR& TIBSQL::Fields(size_t index) const {
    if (index >= fields_.Count()) throw EIBClientError("Field index " + std::to_string(index) + " out of range");
    return fields_[index];
}

TIBXSQLVAR* TIBSQL::FindField(const std::string& name) const { return fields_.ByName(name); }

TIBXSQLVAR& TIBSQL::FieldByName(const std::string& name) const {
    TIBXSQLVAR* v = FindField(name);
    if (!v) throw EIBClientError("Field \"" + name + "\" not found");
    return *v;
}

int TIBSQL::FieldIndex(const std::string& name) const {
    TIBXSQLVAR* v = FindField(name);
    return v ? v->Index() : -1;
}

TIBXSQLVAR& TIBSQL::Params(size_t index) const {
    if (index >= params_.Count()) throw EIBClientError("Parameter index " + std::to_string(index) + " out of range");
    return params_[index];
}

TIBXSQLVAR* TIBSQL::FindParam(const std::string& name) {
    // Parameters exist only once the statement is described, so a lookup prepares it first;
    // ParamNames does not and lists nothing before the first Prepare.
    Prepare();
    for (size_t i = 0; i < params_.Count(); ++i)
        if (params_[i].MatchesName(name)) return &params_[i];
    return nullptr;
}

TIBXSQLVAR& TIBSQL::ParamByName(const std::string& name) {
    TIBXSQLVAR* v = FindParam(name);
    if (!v) throw EIBClientError("Parameter \"" + name + "\" not found");
    return *v;
}

std::vector<std::string> TIBSQL::ParamNames() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < params_.Count(); ++i) {
        const std::string n = params_[i].Name();
        // A name used by several markers is listed once, at the place of its first use; unnamed
        // parameters are left out.
        if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    }
    return names;
}

// Releases cursor and handle while the connection can still take the calls. Errors are ignored,
// and the SQL text and database_ stay, so the statement can be prepared again after a reconnect.
void TIBSQL::BeforeDatabaseDisconnect(bool force) {
    (void)force;
    if (open_) {
        TStatusVector status;
        isc_dsql_free_statement(status.get(), &handle_, DSQL_close);
    }
    FreeHandle(true);
}

// Makes no server call and only forgets the handle; with database_ null the destructor does not
// try to leave the client list either.
void TIBSQL::DatabaseDestroyed() {
    open_ = false;
    singleton_ = false;
    eof_ = true;
    handle_ = 0;
    prepared_ = false;
    database_ = nullptr;
}

// Closes the cursor before its transaction goes, ignoring errors. The handle stays prepared, and a
// procedure's output row, which needs no cursor, is left readable.
void TIBSQL::BeforeTransactionEnd() {
    if (!open_) return;
    open_ = false;
    eof_ = true;
    TStatusVector status;
    isc_dsql_free_statement(status.get(), &handle_, DSQL_close);
}

void TIBSQL::TransactionDestroyed() {
    // An explicitly set transaction is forgotten here, after which Transaction() falls back to the
    // database's default one. If the destroyed one was only registered for a run, transaction_ is
    // left as it is.
    if (registeredWith_ == transaction_) transaction_ = nullptr;
    registeredWith_ = nullptr;
    open_ = false;
    singleton_ = false;
    eof_ = true;
}

}  // namespace mirro
