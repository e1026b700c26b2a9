// The synchronization benchmark: mirroc SYNC of two identical tables with
// text blobs against a client that reads both tables in key order, blob
// contents included; each repetition also notes the peak memory of SYNC.
#include <stdexcept>

#include "bench/BenchRuns.h"
#include "bench/BenchSetup.h"
#include "bench/BenchStats.h"

namespace mirro::bench {

namespace {

// Walks the query row by row and turns each field, blobs included, into a string, so that the
// client pays for fetching the contents and not just the blob handles. The summed sizes serve only
// as proof that data came back: an empty table gives 0 and raises an error.
void ScanInKeyOrder(const std::string& database) {
    auto db = test::ConnectAdmin(database);
    TIBTransaction tr(db.get());
    tr.StartTransaction();
    TIBSQL q(db.get(), &tr);
    q.SetSQL("SELECT ID, NAME, NOTE FROM SYNCT ORDER BY ID");
    q.ExecQuery();
    size_t bytes = 0;
    while (!q.Eof()) {
        for (size_t i = 0; i < q.FieldCount(); ++i) bytes += q.Fields(i).AsString().size();
        q.Next();
    }
    q.Close();
    tr.Commit();
    if (bytes == 0) throw std::runtime_error("the scan read nothing");
}

}  // namespace

void BenchSync(int rows, int repetitions, const std::string& actions) {
    std::printf(
        "sync: mirroc SYNC (actions %s) of identical %d-row tables vs an ordered scan of both, "
        "%d repetitions\n",
        actions.c_str(), rows, repetitions);
    // No benchmark tables are passed, so the constructor creates no relation and no _LOOP table.
    // SYNCT is added by hand as relation 1, the number the UPDATE of RELATIONS below relies on.
    BenchSetup setup({});
    setup.fx.AddTable(1, "SYNCT",
                      "CREATE TABLE SYNCT (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), "
                      "NOTE BLOB SUB_TYPE TEXT)",
                      {{"ID", 1}, {"NAME", 2}, {"NOTE", 3}});
    // The same block runs in both databases, so the rows are identical and SYNC has only comparing
    // to do.
    for (const std::string& db : {setup.fx.SourceName(), setup.fx.TargetAName()})
        test::Exec(*test::ConnectAdmin(db),
                   Format("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < {}) DO BEGIN "
                          "INSERT INTO SYNCT VALUES (:I, 'name ' || :I, 'a text blob of row ' || :I || ' with "
                          "some words in it to compare'); I = I + 1; END END",
                          rows));
    test::Exec(setup.fx.Config(), "UPDATE RELATIONS SET SYNCACTIONS='" + actions + "' WHERE RELATIONID=1");
    setup.Install();
    std::vector<double> ratios;
    for (int r = 0; r < repetitions; ++r) {
        double sync = 0, scan = 0;
        long peakKb = 0;
        auto runSync = [&] {
            const ProcessFigures f = setup.Mirroc({"SYNC", "/S:1", "/B:2"});
            sync = f.seconds;
            peakKb = f.peakKb;
        };
        auto runScan = [&] {
            scan = Seconds([&] {
                ScanInKeyOrder(setup.fx.SourceName());
                ScanInKeyOrder(setup.fx.TargetAName());
            });
        };
        // Even repetitions run the scan first, odd ones SYNC first. Both lambdas have set their
        // figures by the time the ratio is taken, whichever ran last.
        Interleaved(r, runScan, runSync);
        ratios.push_back(sync / scan);
        Note(Format("rep {}: SYNC {:.2f} s (peak RSS {:.1f} MB), scan of both {:.2f} s", r + 1, sync, peakKb / 1024.0,
                    scan));
    }
    // Mirroc already throws on a failing exit code; this also catches errors a run logged while
    // still exiting with 0.
    if (!setup.Errors().empty()) throw std::runtime_error("error lines: " + setup.Errors());
    if (setup.LogRows() != 0) throw std::runtime_error("SYNC changed rows of identical tables");
    PrintSpread("sync ratio SYNC/scan", ratios);
}

}  // namespace mirro::bench
