#include "admin/AdminWork.h"

#include "db/IBTransaction.h"
#include "engine/Mirrovan.h"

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


}  // namespace mirro
