#pragma once
// One live set-up for the fault tests of the apply path: the run fixture's
// configuration, source and targets with two replicated tables, an
// application that writes into the source (synchronously or from threads
// while runs go on), and the checks that end every fault test.
//
// Tables (source and targets):
//   T_PK    (ID primary key, A, V)            relation 1, key ID
//   T_NOKEY (K, A, V) without any unique key  relation 2, key K
//   AUDIT   (TBL, OP, V), not replicated: an audit trigger on T_PK ('P') and
//           T_NOKEY ('N') records every insert, update and delete with the
//           row's V (NEW.V, OLD.V for a delete).
// Every change the application makes sets V to a new value of the source's
// generator G_V, so (TBL, OP, V) names one change: the target's AUDIT holds
// each of them exactly once when every change was applied exactly once, and
// a lost change is missing there.
//
// Modes: Online: targets A (bit 1) and B (bit 2) are served online, the
// script target keeps no bit. Offline: only target A (bit 1), its SCHEMADB
// row carrying the shared-directory transfer (netdir) into Shared().
//
// The application: transaction t of writer w does 1 to 3 statements on keys
// 1..kKeys chosen by a generator seeded with (seed, w): inserts, updates and
// deletes of T_PK (any key: writers collide, a refused transaction is rolled
// back) and of T_NOKEY (each writer owns the keys k with k % writers == w, so
// the table never holds two rows of one key; Write and StartWriters are not
// used at the same time). The writer threads stop after
// their number of transactions, or at StopWriters() (or the destructor).
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/Format.h"
#include "db/IBDatabase.h"
#include "db/IBSQL.h"
#include "db/IBTransaction.h"
#include "engine/Scramble.h"
#include "tests/engine/ReplRunFixture.h"

namespace mirro::test {

// A row of a database held by another connection's transaction from the
// statement sql on (a SELECT ... WITH LOCK, or an insert of a key the run
// will insert too) until Commit or Rollback; rolled back when it goes.
class THeldRow {
public:
    THeldRow(const std::string& database, const std::string& sql)
        : db_(ConnectAdmin(database)), transaction_(db_.get()) {
        transaction_.Params().Assign({"write", "read_committed", "rec_version", "nowait"});
        transaction_.StartTransaction();
        TIBSQL statement(db_.get(), &transaction_);
        statement.SetSQL(sql);
        statement.ExecQuery();
        statement.Close();
    }
    ~THeldRow() {
        try {
            if (transaction_.InTransaction()) transaction_.Rollback();
        } catch (...) {
        }
    }
    THeldRow(const THeldRow&) = delete;
    THeldRow& operator=(const THeldRow&) = delete;

    void Commit() { transaction_.Commit(); }
    void Rollback() { transaction_.Rollback(); }

private:
    std::unique_ptr<TIBDatabase> db_;
    TIBTransaction transaction_;
};

class ReplFaultFixture {
public:
    enum class Mode { Online, Offline };
    static constexpr int kKeys = 12;

    explicit ReplFaultFixture(Mode mode = Mode::Online) {
        std::string pattern = (std::filesystem::temp_directory_path() / "mirro-fault-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        fx.AddTable(1, "T_PK", "CREATE TABLE T_PK (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(20), V INTEGER)",
                    {{"ID", 1}, {"A", 2}, {"V", 2}});
        fx.AddTable(2, "T_NOKEY", "CREATE TABLE T_NOKEY (K INTEGER NOT NULL, A VARCHAR(20), V INTEGER)",
                    {{"K", 1}, {"A", 2}, {"V", 2}});
        Exec(fx.Config(), mode == Mode::Online ? "UPDATE SCHEMADB SET DBMASK=0 WHERE DBID=4"
                                               : "UPDATE SCHEMADB SET DBMASK=0 WHERE DBID IN (3,4)");
        if (mode == Mode::Offline)
            Exec(fx.Config(), "UPDATE SCHEMADB SET OFFTRANSFER='netdir',OFFPARAMS='netdir.dropoffdir=" + Shared() +
                                  "' WHERE DBID=2");
        for (const std::string& db : {fx.SourceName(), fx.TargetAName(), fx.TargetBName()}) {
            auto admin = ConnectAdmin(db);
            Exec(*admin, "CREATE TABLE AUDIT (TBL CHAR(1) NOT NULL, OP CHAR(1) NOT NULL, V INTEGER)");
            for (const auto& [table, letter] : {std::pair{"T_PK", "P"}, std::pair{"T_NOKEY", "N"}}) {
                Exec(*admin, Format("CREATE TRIGGER {0}_AUDIT FOR {0} AFTER INSERT OR UPDATE OR DELETE AS BEGIN "
                                    "IF (INSERTING) THEN INSERT INTO AUDIT VALUES ('{1}','I',NEW.V); "
                                    "ELSE IF (UPDATING) THEN INSERT INTO AUDIT VALUES ('{1}','U',NEW.V); "
                                    "ELSE INSERT INTO AUDIT VALUES ('{1}','D',OLD.V); END",
                                    table, letter));
                Exec(*admin, Format("GRANT ALL ON AUDIT TO TRIGGER {}_AUDIT", table));
            }
        }
        Exec(*ConnectAdmin(fx.SourceName()), "CREATE SEQUENCE G_V");
        fx.Install();
        Exec(*ConnectAdmin(fx.SourceName()), "GRANT USAGE ON SEQUENCE G_V TO " + UserName());
    }

    ~ReplFaultFixture() {
        StopWriters();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    ReplFaultFixture(const ReplFaultFixture&) = delete;
    ReplFaultFixture& operator=(const ReplFaultFixture&) = delete;

    // ---- the application

    // count transactions of writer 0 of 1, one after the other.
    void Write(int count, unsigned seed = 1) {
        auto db = fx.User();
        Writer writer(*db, seed, 0, 1);
        for (int i = 0; i < count; ++i) writer.Transaction();
    }
    // writers threads of transactionsEach transactions each, each thread
    // pausing pauseMs milliseconds after a transaction (so that the writing
    // spans the runs of a test without outgrowing them).
    void StartWriters(int writers, int transactionsEach, int pauseMs = 10, unsigned seed = 1) {
        stop_ = false;
        running_ += writers;
        for (int w = 0; w < writers; ++w)
            threads_.emplace_back([this, writers, transactionsEach, pauseMs, seed, w] {
                try {
                    auto db = fx.User();
                    Writer writer(*db, seed, w, writers);
                    for (int t = 0; t < transactionsEach && !stop_; ++t) {
                        writer.Transaction();
                        ++transactions_;
                        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                    }
                } catch (const std::exception& e) {
                    std::lock_guard<std::mutex> lock(errorMutex_);
                    writerError_ = e.what();
                }
                --running_;
            });
    }
    // Some writer thread is still writing.
    bool Writing() const { return running_ > 0; }
    // Stops the writer threads; answers the number of transactions tried.
    int StopWriters() {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        return transactions_;
    }
    // The error that ended a writer thread, empty when none did.
    std::string WriterError() {
        std::lock_guard<std::mutex> lock(errorMutex_);
        return writerError_;
    }

    // ---- the checks

    // The differences between the source and a target: rows only in one of
    // them (T_PK by ID, T_NOKEY by K) and changes whose number of
    // applications in the target's AUDIT differs from the source's; empty
    // when the target equals the source and holds every change once.
    std::string Differences(const std::string& target) {
        auto source = ConnectAdmin(fx.SourceName());
        auto other = ConnectAdmin(target);
        std::string text;
        const char* const queries[] = {
            "SELECT 'T_PK '||ID||'|'||COALESCE(A,'')||'|'||COALESCE(V,'') FROM T_PK ORDER BY ID",
            "SELECT 'T_NOKEY '||K||'|'||COALESCE(A,'')||'|'||COALESCE(V,'') FROM T_NOKEY ORDER BY K, V",
            "SELECT 'change '||TBL||OP||COALESCE(V,'')||' x'||COUNT(*) FROM AUDIT GROUP BY TBL, OP, V ORDER BY TBL, "
            "OP, V",
        };
        for (const char* sql : queries) {
            std::map<std::string, int> rows;
            for (const std::string& row : Rows(*source, sql)) ++rows[row];
            for (const std::string& row : Rows(*other, sql)) --rows[row];
            for (const auto& [row, balance] : rows) {
                if (balance == 0) continue;
                text += (balance > 0 ? "only in source: " : "only in target: ") + row + "\n";
            }
        }
        return text;
    }
    // Changes applied more than once at the target.
    int Duplicates(const std::string& target) {
        return std::stoi(
            Query(*ConnectAdmin(target),
                  "SELECT COUNT(*) FROM (SELECT 1 AS X FROM AUDIT GROUP BY TBL, OP, V HAVING COUNT(*) > 1)"));
    }
    // Changes made in the source.
    int Changes() { return std::stoi(Query(*ConnectAdmin(fx.SourceName()), "SELECT COUNT(*) FROM AUDIT")); }
    // Applications recorded at a target.
    int Applications(const std::string& target) { return Applications(*ConnectAdmin(target)); }
    static int Applications(TIBDatabase& target) { return std::stoi(Query(target, "SELECT COUNT(*) FROM AUDIT")); }
    // Applications a running replicator made at a target so far, committed
    // or not (a batch commits only at its end): the AUDIT inserts in the
    // server's table statistics of the attachments of process pid, or with
    // pid 0 of every attachment but the asking one.
    static int ApplicationsInProgress(const std::string& target, int pid) {
        return std::stoi(
            Query(*ConnectAdmin(target),
                  Format("SELECT COALESCE(SUM(R.MON$RECORD_INSERTS),0) FROM MON$ATTACHMENTS A "
                         "JOIN MON$TABLE_STATS T ON T.MON$STAT_ID=A.MON$STAT_ID AND T.MON$TABLE_NAME='AUDIT' "
                         "JOIN MON$RECORD_STATS R ON R.MON$STAT_ID=T.MON$RECORD_STAT_ID "
                         "WHERE A.MON$ATTACHMENT_ID<>CURRENT_CONNECTION{}",
                         pid == 0 ? std::string() : Format(" AND A.MON$REMOTE_PID={}", pid))));
    }
    // A statement of process pid is busy (waiting for a held row) on what
    // names part at the database.
    static bool ProcessWaits(const std::string& database, int pid, const std::string& part) {
        return Query(*ConnectAdmin(database), Format("SELECT COUNT(*) FROM MON$STATEMENTS S JOIN MON$ATTACHMENTS A ON "
                                                     "A.MON$ATTACHMENT_ID=S.MON$ATTACHMENT_ID WHERE S.MON$STATE=1 AND "
                                                     "A.MON$REMOTE_PID={} AND S.MON$SQL_TEXT CONTAINING '{}'",
                                                     pid, part)) != "0";
    }
    // A statement of another attachment on table waits (for a held row) at
    // the database watcher is connected to.
    static bool StatementWaits(TIBDatabase& watcher, const std::string& table) {
        return Query(watcher,
                     "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE=1 AND MON$ATTACHMENT_ID<>"
                     "CURRENT_CONNECTION AND MON$SQL_TEXT CONTAINING '" +
                         table + "'") != "0";
    }
    // Cancels the running blocks of statements on table (a target sends
    // deferred changes as blocks; a cancelled block's changes are applied one
    // by one); answers whether there was one.
    static bool CancelBlocks(TIBDatabase& watcher, const std::string& table) {
        const std::string where =
            "WHERE MON$STATE=1 AND MON$ATTACHMENT_ID<>CURRENT_CONNECTION AND MON$SQL_TEXT "
            "STARTING WITH 'EXECUTE BLOCK' AND MON$SQL_TEXT CONTAINING '" +
            table + "'";
        if (Query(watcher, "SELECT COUNT(*) FROM MON$STATEMENTS " + where) == "0") return false;
        Exec(watcher, "DELETE FROM MON$STATEMENTS " + where);
        return true;
    }
    // Waits until the server has ended every attachment of a killed process
    // (and so its transactions and locks).
    void AwaitAttachmentsGone(int pid) {
        for (const std::string& db : {fx.ConfigName(), fx.SourceName(), fx.TargetAName(), fx.TargetBName()}) {
            auto admin = ConnectAdmin(db);
            while (Query(*admin, Format("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID={}", pid)) != "0")
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // DBMASK/DBMASK_PENDING of the source's log rows that still carry a bit.
    std::string Pending() {
        std::string text;
        for (const std::string& row : Rows(*ConnectAdmin(fx.SourceName()),
                                           "SELECT SEQID||':'||DBMASK||'/'||DBMASK_PENDING FROM \"REPL$LOG\" "
                                           "ORDER BY SEQID"))
            text += (text.empty() ? "" : ",") + row;
        return text;
    }
    // Rows of the source's manual log.
    int ManualLog() { return std::stoi(Query(*ConnectAdmin(fx.SourceName()), "SELECT COUNT(*) FROM \"REPL$MAN\"")); }

    // ---- the programs

    // The settings file of mirroc (logs in the fixture's folder); with a
    // prefix, another file whose logs are that prefix + "db.log" and
    // "repl.log".
    std::string IniFile(const std::string& logPrefix = "") {
        const std::string ini = File(logPrefix + "mirro.conf");
        if (!std::filesystem::exists(ini)) {
            const Login login = Credentials();
            std::ofstream out(ini, std::ios::binary | std::ios::trunc);
            out << "[Mirrovan]\nDBLog.FileName=" << File(logPrefix + "db.log")
                << "\nReplLog.FileName=" << File(logPrefix + "repl.log")
                << "\n[Mirrovan.ConfigDatabase]\nDatabaseName=" << fx.ConfigName() << "\nUser=" << login.user
                << "\nPassword=" << ScramblePassword(login.password, true) << "\n";
        }
        return ini;
    }
    std::string File(const std::string& name) const { return (root_ / name).string(); }
    std::string Shared() const { return (root_ / "shared").string(); }
    std::string SourceDir() const { return (root_ / "source").string(); }
    std::string TargetDir() const { return (root_ / "target").string(); }
    // The text of the program's logs so far.
    std::string Logs() const {
        std::string text;
        for (const char* name : {"db.log", "repl.log"}) {
            std::ifstream in(File(name), std::ios::binary);
            text += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return text;
    }
    std::string UserName() const { return fx.UserName(); }

    ReplRunFixture fx;

private:
    class Writer {
    public:
        // Starts from the rows T_NOKEY holds (a writer owns its keys only
        // while it writes).
        Writer(TIBDatabase& db, unsigned seed, int index, int writers)
            : db_(db), random_(seed * 7919u + static_cast<unsigned>(index)), index_(index), writers_(writers) {
            for (const std::string& key : Rows(db_, "SELECT DISTINCT K FROM T_NOKEY")) {
                const size_t k = static_cast<size_t>(std::stoi(key));
                if (noKeyExists_.size() <= k) noKeyExists_.resize(k + 1, 0);
                noKeyExists_[k] = 1;
            }
        }

        // One transaction of 1 to 3 statements; a refused one is rolled back.
        void Transaction() {
            TIBTransaction tr(&db_);
            tr.Params().Assign({"write", "read_committed", "rec_version", "nowait"});
            tr.StartTransaction();
            std::vector<int> exists = noKeyExists_;
            try {
                const int statements = 1 + Pick(3);
                for (int s = 0; s < statements; ++s) {
                    TIBSQL q(&db_, &tr);
                    q.SetSQL(Statement(exists));
                    q.ExecQuery();
                }
                tr.Commit();
                noKeyExists_ = exists;
            } catch (const std::exception&) {
                if (tr.InTransaction()) tr.Rollback();
            }
        }

    private:
        int Pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

        std::string Statement(std::vector<int>& exists) {
            const std::string value = Format("'w{}r{}'", index_, Pick(1000));
            if (Pick(2) == 0) {
                const int id = 1 + Pick(kKeys);
                switch (Pick(3)) {
                    case 0:
                        return Format("INSERT INTO T_PK (ID,A,V) VALUES ({},{},GEN_ID(G_V,1))", id, value);
                    case 1:
                        return Format("UPDATE T_PK SET A={},V=GEN_ID(G_V,1) WHERE ID={}", value, id);
                    default:
                        return Format("DELETE FROM T_PK WHERE ID={}", id);
                }
            }
            // A key of this writer's share.
            const int slot = Pick(std::max(1, kKeys / writers_));
            const int key = 1 + index_ + slot * writers_;
            if (exists.size() <= static_cast<size_t>(key)) exists.resize(static_cast<size_t>(key) + 1, 0);
            if (exists[static_cast<size_t>(key)] == 0) {
                exists[static_cast<size_t>(key)] = 1;
                return Format("INSERT INTO T_NOKEY (K,A,V) VALUES ({},{},GEN_ID(G_V,1))", key, value);
            }
            if (Pick(3) == 0) {
                exists[static_cast<size_t>(key)] = 0;
                return Format("DELETE FROM T_NOKEY WHERE K={}", key);
            }
            return Format("UPDATE T_NOKEY SET A={},V=GEN_ID(G_V,1) WHERE K={}", value, key);
        }

        TIBDatabase& db_;
        std::mt19937 random_;
        int index_, writers_;
        std::vector<int> noKeyExists_;
    };

    std::filesystem::path root_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
    std::atomic<int> transactions_{0};
    std::atomic<int> running_{0};
    std::mutex errorMutex_;
    std::string writerError_;
};

}  // namespace mirro::test
