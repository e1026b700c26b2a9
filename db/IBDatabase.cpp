/*
 * Manages one attachment from parameter building through use to release. Open and CreateDatabase
 * turn the parameter lines into a binary parameter block, obtain a handle and read the dialect
 * back; a nonzero handle_ is what counts as connected. Clients in clients_ are told before the
 * handle goes away, so they can still use it to release their own resources. An error that means
 * the connection is gone sets lost_, which makes Open, Close and TestConnected take the ForceClose
 * path first. With a pool present, Close may hand the handle over under poolKey_ instead of
 * detaching.
 */
#include "db/IBDatabase.h"

#include <algorithm>

#include "db/AttachmentPool.h"
#include "db/IBError.h"
#include "db/IBInfo.h"
#include "db/IBTransaction.h"

namespace mirro {

namespace {

// Writes tag, one length byte, then the raw bytes, so "abc" adds five bytes. The length has a
// single byte to live in, which is why 256 or more bytes are refused rather than cut.
void AppendItem(std::string& dpb, unsigned char tag, const std::string& value) {
    if (value.size() > 255) throw EIBClientError("Database parameter value too long");
    dpb += static_cast<char>(tag);
    dpb += static_cast<char>(value.size());
    dpb += value;
}

// Stores the number as four bytes, lowest first, independent of the machine's byte order: 8192
// (0x2000) becomes 00 20 00 00 after the tag and the length 4.
void AppendInt(std::string& dpb, unsigned char tag, uint32_t value) {
    dpb += static_cast<char>(tag);
    dpb += static_cast<char>(4);
    for (int i = 0; i < 4; ++i) dpb += static_cast<char>((value >> (8 * i)) & 0xFF);
}

TIBParamList DefaultTransactionParams() { return {"write", "read_committed", "rec_version", "wait"}; }

}  // namespace

TIBDatabase::TIBDatabase() : defaultTransaction_(std::make_unique<TIBTransaction>(this)) {
    defaultTransaction_->Params() = DefaultTransactionParams();
}

TIBDatabase::TIBDatabase(const std::string& databaseName) : TIBDatabase() { databaseName_ = databaseName; }

// Close may raise, from an event handler or a failed detach, and a destructor must not let that
// out, so ForceClose is the fallback. The default transaction is destroyed while clients_ is still
// intact. The remaining clients are told from a copy after the list is emptied, so a RemoveClient
// call made during the loop cannot disturb it.
TIBDatabase::~TIBDatabase() {
    if (Connected()) {
        try {
            Close();
        } catch (...) {
            ForceClose();
        }
    }
    defaultTransaction_.reset();
    auto clients = clients_;
    clients_.clear();
    for (auto* c : clients) c->DatabaseDestroyed();
}

void TIBDatabase::SetDatabaseName(const std::string& name) {
    if (name == databaseName_) return;
    CheckInactive();
    databaseName_ = name;
}

void TIBDatabase::SetSQLDialect(int dialect) {
    if (dialect < 1 || dialect > 3) throw EIBClientError("SQL dialect must be 1, 2 or 3");
    sqlDialect_ = dialect;
}

void TIBDatabase::CheckActive() const {
    if (!Connected()) throw EIBClientError("Database not connected");
}

void TIBDatabase::CheckInactive() const {
    if (Connected()) throw EIBClientError("Database already connected");
}

void TIBDatabase::AddClient(TIBDatabaseClient* client) {
    if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) clients_.push_back(client);
}

void TIBDatabase::RemoveClient(TIBDatabaseClient* client) {
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

// Entries follow the order of the parameter lines. Since Open uses the result in the pool key, the
// same parameters in another order give another key. Names are compared in upper case, lines
// without a name are skipped, and an unknown name raises before any connection attempt.
std::string TIBDatabase::BuildDPB(bool forCreate, int pageSize, const std::string& charset) const {
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    for (const auto& line : params_.Lines()) {
        std::string name = IBUpperCase(TIBParamList::LineName(line));
        std::string value = TIBParamList::LineValue(line);
        if (name.empty()) continue;
        if (name == "USER_NAME" || name == "USER")
            AppendItem(dpb, isc_dpb_user_name, value);
        else if (name == "PASSWORD")
            AppendItem(dpb, isc_dpb_password, value);
        else if (name == "SQL_ROLE_NAME" || name == "ROLE")
            AppendItem(dpb, isc_dpb_sql_role_name, value);
        else if (name == "LC_CTYPE")
            AppendItem(dpb, isc_dpb_lc_ctype, value);
        else if (name == "SQL_DIALECT")
            continue;  // SQLDialect decides
        else
            throw EIBClientError("Unknown database parameter \"" + TIBParamList::LineName(line) + "\"");
    }
    // These settings apply to a new database. An ordinary attach leaves them out and learns the
    // dialect afterwards in ReadDialect.
    if (forCreate) {
        AppendInt(dpb, isc_dpb_sql_dialect, static_cast<uint32_t>(sqlDialect_));
        if (pageSize > 0) AppendInt(dpb, isc_dpb_page_size, static_cast<uint32_t>(pageSize));
        if (!charset.empty()) AppendItem(dpb, isc_dpb_set_db_charset, charset);
    }
    return dpb;
}

// On a connection marked lost this first drops the old handle and then attaches again; on a sound
// one it returns without raising any event.
void TIBDatabase::Open() {
    if (Connected() && lost_) ForceClose();
    if (Connected()) return;
    // The handler may still supply the name and login (a connection configured
    // from settings at connect time), so the name is checked after it.
    if (BeforeConnect) BeforeConnect(*this);
    if (databaseName_.empty()) throw EIBClientError("Database name is empty");
    std::string dpb = BuildDPB(false, 0, "");
    TAttachmentPool* pool = TAttachmentPool::Current();
    // The zero byte keeps the name apart from the parameter block, so two different pairs cannot
    // run together into the same key. The block holds the login, so attachments are shared between
    // equal logins.
    std::string poolKey = pool ? databaseName_ + '\0' + dpb : std::string();
    isc_db_handle handle = pool ? pool->Take(poolKey) : 0;
    // Zero means there is no pool or it had nothing under this key, so a new attachment is made.
    // The members are assigned after the check, which leaves the object disconnected when
    // attaching fails.
    if (handle == 0) {
        TStatusVector status;
        isc_attach_database(status.get(), 0, databaseName_.c_str(), &handle, static_cast<short>(dpb.size()),
                            dpb.data());
        status.Check();
    }
    handle_ = handle;
    poolKey_ = std::move(poolKey);
    lost_ = false;
    ReadDialect();
    if (AfterConnect) AfterConnect(*this);
}

// Does not set poolKey_, so Close detaches a database made here instead of parking it.
void TIBDatabase::CreateDatabase(int pageSize, const std::string& charset) {
    CheckInactive();
    if (databaseName_.empty()) throw EIBClientError("Database name is empty");
    std::string dpb = BuildDPB(true, pageSize, charset);
    TStatusVector status;
    isc_db_handle handle = 0;
    isc_create_database(status.get(), 0, databaseName_.c_str(), &handle, static_cast<short>(dpb.size()), dpb.data(), 0);
    status.Check();
    handle_ = handle;
    lost_ = false;
    ReadDialect();
    if (AfterConnect) AfterConnect(*this);
}

void TIBDatabase::ReadDialect() {
    TStatusVector status;
    const char items[] = {isc_info_db_sql_dialect, isc_info_end};
    char buffer[64];
    isc_database_info(status.get(), &handle_, sizeof items, items, sizeof buffer, buffer);
    CheckStatus(status);
    TIBInfoReader info(buffer, sizeof buffer);
    int dialect = 1;  // databases that do not report one are dialect 1
    while (info.Next()) {
        if (info.Tag() == isc_info_db_sql_dialect) dialect = static_cast<int>(info.Int());
    }
    dbSqlDialect_ = dialect;
    // Overwrites a dialect chosen through SetSQLDialect before Open, so statements are prepared in
    // the dialect the database reports.
    sqlDialect_ = dialect;
}

// Clients may leave clients_ while being notified, so each pass walks a snapshot and looks every
// entry up in the live list before calling it. The second snapshot starts from what the first pass
// left. Both passes need the handle, so callers clear it afterwards.
void TIBDatabase::NotifyDisconnect(bool force) {
    // Statements first (their handles), then transactions (by their default action).
    auto clients = clients_;
    for (auto* c : clients)
        if (!dynamic_cast<TIBTransaction*>(c) && std::find(clients_.begin(), clients_.end(), c) != clients_.end())
            c->BeforeDatabaseDisconnect(force);
    clients = clients_;
    for (auto* c : clients)
        if (dynamic_cast<TIBTransaction*>(c) && std::find(clients_.begin(), clients_.end(), c) != clients_.end())
            c->BeforeDatabaseDisconnect(force);
}

void TIBDatabase::Close() {
    if (!Connected()) return;
    if (lost_) {
        ForceClose();
        return;
    }
    if (BeforeDisconnect) BeforeDisconnect(*this);
    NotifyDisconnect(false);
    // Its transactions and statements have ended: the attachment may serve
    // the next connection like this one.
    TAttachmentPool* pool = TAttachmentPool::Current();
    // lost_ is tested again because ending the clients can itself reveal a dead connection, which
    // must not reach the pool. When Park answers false the handle is still ours and is detached
    // below.
    if (pool && !poolKey_.empty() && !lost_ && pool->Park(poolKey_, handle_)) {
        handle_ = 0;
    } else {
        TStatusVector status;
        isc_detach_database(status.get(), &handle_);
        CheckStatus(status);
        handle_ = 0;
    }
    poolKey_.clear();
    if (AfterDisconnect) AfterDisconnect(*this);
}

// Exceptions from the two handlers are swallowed and the detach status is not examined; the handle
// is cleared whatever the outcome. lost_ keeps its value, so ConnectionLost can still answer true
// here until the next successful attach resets it.
void TIBDatabase::ForceClose() {
    if (!Connected()) return;
    if (BeforeDisconnect) {
        try {
            BeforeDisconnect(*this);
        } catch (...) {
        }
    }
    NotifyDisconnect(true);
    TStatusVector status;
    isc_detach_database(status.get(), &handle_);
    handle_ = 0;
    poolKey_.clear();
    if (AfterDisconnect) {
        try {
            AfterDisconnect(*this);
        } catch (...) {
        }
    }
}

// Any failure of the probe counts as disconnected, not just the codes IsConnectionLostError knows.
// The caller then finds the handle released and can call Open.
bool TIBDatabase::TestConnected() {
    if (!Connected()) return false;
    if (lost_) {
        ForceClose();
        return false;
    }
    TStatusVector status;
    const char items[] = {isc_info_ods_version, isc_info_end};
    char buffer[32];
    isc_database_info(status.get(), &handle_, sizeof items, items, sizeof buffer, buffer);
    if (!status.Failed()) return true;
    ForceClose();
    return false;
}

// The flag is set before the abort and checked on entry, so repeated errors on the same connection
// abort it once.
void TIBDatabase::MarkConnectionLost() {
    if (lost_ || !Connected()) return;
    lost_ = true;
    // Closes the client side of the connection without a request to the
    // server: a server that shut the attachment down may leave a later request
    // unanswered for good.
    TStatusVector status;
    fb_cancel_operation(status.get(), &handle_, fb_cancel_abort);
}

// Marking comes before the throw, so code that catches the error already sees ConnectionLost as
// true.
void TIBDatabase::CheckStatus(const TStatusVector& status) {
    if (!status.Failed()) return;
    const EIBInterBaseError error = EIBInterBaseError::FromStatus(status.data);
    if (IsConnectionLostError(error)) MarkConnectionLost();
    throw error;
}

void TIBDatabase::NoteError(const std::exception& error) {
    const auto* server = dynamic_cast<const EIBError*>(&error);
    if (server != nullptr && IsConnectionLostError(*server)) MarkConnectionLost();
}

// Clients are notified before the drop, so if the server refuses, the attachment stays open but
// its statements and transactions have already been told to disconnect.
void TIBDatabase::DropDatabase() {
    CheckActive();
    if (BeforeDisconnect) BeforeDisconnect(*this);
    NotifyDisconnect(false);
    TStatusVector status;
    isc_drop_database(status.get(), &handle_);
    status.Check();
    handle_ = 0;
    poolKey_.clear();
    if (AfterDisconnect) AfterDisconnect(*this);
}

// The replacement is complete before the old transaction is destroyed, so an exception while
// building it leaves the old one in place. References obtained earlier from DefaultTransaction are
// invalid afterwards.
void TIBDatabase::ResetDefaultTransaction(const TIBParamList& params) {
    auto fresh = std::make_unique<TIBTransaction>(this);
    fresh->Params() = params;
    defaultTransaction_ = std::move(fresh);
}

}  // namespace mirro
