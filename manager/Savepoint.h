#pragma once
// TSavepoint: a savepoint in a running transaction for one piece of work that
// must leave nothing behind when it fails part-way. The constructor sets it;
// Release keeps what the work wrote (for the transaction's own commit or
// rollback); a savepoint not released is rolled back to by the destructor,
// which undoes the work's statements only (an error doing so is not raised:
// the error that ended the work is the one reported).
#include <string>

namespace mirro {
class TIBDatabase;
class TIBTransaction;
}  // namespace mirro

namespace mirro::man {

class TSavepoint {
public:
    // name: an SQL identifier, unique among the transaction's savepoints.
    TSavepoint(TIBDatabase& database, TIBTransaction& transaction, std::string name);
    ~TSavepoint();
    TSavepoint(const TSavepoint&) = delete;
    TSavepoint& operator=(const TSavepoint&) = delete;

    void Release();

private:
    void Run(const std::string& sql);
    TIBDatabase& database_;
    TIBTransaction& transaction_;
    std::string name_;
    bool released_ = false;
};

}  // namespace mirro::man
