// The alarm store against the sqlite3 tool running the same statements in
// the same run: inserts (one transaction each, as the service makes them),
// the event control's typical search (the latest 100 rows up to an end
// time) at 1 k, 100 k and 1 M rows with and without a node filter, and the
// daily deletion with compaction on 1 M rows. Prints the ratio of medians.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "services/database/store/alarm_database.h"
#include "framework/base/bench/bench_ratio.h"

namespace {

using namespace tuvo::database;
namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

// Both insert benchmarks add the insert's index to 1000 to end the time text, so up to 9000
// inserts keep it at 17 digits.
constexpr int kInserts = 200;
// One tool run repeats the search this often, so that starting the process weighs little in the
// time per search.
constexpr int kToolRepeats = 50;
// Later than every time Filled writes, whose months end at 05, so this bound alone excludes no
// row.
const char* const kEnd = "20240601000000000";

const fs::path& Folder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "tuvo-alarm-bench-XXXXXX").string();
    // mkdtemp writes the final name into pattern itself, so pattern is read only after the call.
    return fs::path(::mkdtemp(pattern.data()) != nullptr ? pattern : "/tmp");
  }();
  return folder;
}

// Runs the sqlite3 tool on `db` with `script` on its input; wall seconds.
double Tool(const fs::path& db, const std::string& script) {
  const fs::path input = Folder() / "script.sql";
  if (FILE* f = std::fopen(input.c_str(), "w")) {
    std::fwrite(script.data(), 1, script.size(), f);
    std::fclose(f);
  }
  const std::string command = "sqlite3 '" + db.string() + "' < '" + input.string() + "' > /dev/null";
  // The time covers the shell, the start of sqlite3 and the script's run, but not the writing of
  // the script.
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return 0;
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

// A file of `rows` rows over ten nodes, made once per size.
fs::path Filled(int64_t rows) {
  const fs::path db = Folder() / ("rows-" + std::to_string(rows) + ".db");
  if (fs::exists(db)) return db;
  AlarmDatabase made;
  std::string error;
  // Opening and closing through AlarmDatabase gives the tool the same table and index the store
  // uses.
  made.Open(db.string(), error);
  made.Close();
  // Row i gets node i % 10, month 1 + i % 5 and day 1 + i % 28, with i as the last nine digits:
  // row 13 is cam3 at 20240414000000013.
  Tool(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
               ") INSERT INTO alarm(AlarmNode, LiveNode, UTCTime, LocalTime, AlarmString, Pan, Tilt, Zoom) "
               "SELECT 'in' || (i % 10), 'cam' || (i % 10), printf('2024%02d%02d%09d', 1 + i % 5, 1 + i % 28, i), "
               "printf('2024%02d%02d%09d', 1 + i % 5, 1 + i % 28, i), 'door', '-1', '-1', '-1' FROM n;");
  return db;
}

// No BEGIN surrounds these statements, so SQLite commits each one by itself, as it does the
// store's.
std::string InsertSql(int i) {
  return "INSERT INTO alarm(AlarmNode, LiveNode, UTCTime, LocalTime, CameraName, PoitionName, AlarmString, Pan, Tilt, "
         "Zoom, PreAlarmRecTime, PostAlarmRecTime) VALUES('in1', 'cam1', '2024060100000" + std::to_string(1000 + i) +
         "', '20240601000000000', 'cam', 'pos', 'door', '-1', '-1', '-1', '-1', '-1');\n";
}

void BM_InsertStore(benchmark::State& state) {
  for (auto _ : state) {
    const fs::path db = Folder() / "insert-store.db";
    // A fresh file each time keeps earlier rows out of the measurement.
    fs::remove(db);
    AlarmDatabase store;
    std::string error;
    store.Open(db.string(), error);
    AlarmRecord record;
    record.alarmNode = "in1";
    record.liveNode = "cam1";
    record.localTime = "20240601000000000";
    // Opening and schema creation stay outside the timing.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kInserts; ++i) {
      record.utcTime = "2024060100000" + std::to_string(1000 + i);
      store.Insert(record, error);
    }
    state.SetIterationTime(Seconds(std::chrono::steady_clock::now() - start).count());
  }
  // The counter becomes a rate over the measured time: 200 inserts in 0.5 s read as 400.
  state.counters["inserts/s"] = benchmark::Counter(kInserts, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_InsertTool(benchmark::State& state) {
  std::string script;
  // The script is built once, outside the timing, and one process runs all the inserts, so its
  // start is paid once.
  for (int i = 0; i < kInserts; ++i) script += InsertSql(i);
  for (auto _ : state) {
    const fs::path db = Folder() / "insert-tool.db";
    fs::remove(db);
    AlarmDatabase made;
    std::string error;
    made.Open(db.string(), error);
    made.Close();
    state.SetIterationTime(Tool(db, script));
  }
  state.counters["inserts/s"] = benchmark::Counter(kInserts, benchmark::Counter::kIsIterationInvariantRate);
}

// Only the end time is set, so MakeSelectQuery orders descending and the limit keeps the latest
// 100 rows. The filter leaves a tenth of the file, exactly 100 rows of 1,000.
AlarmSearch Search(bool filtered) {
  AlarmSearch search;
  search.endTime = kEnd;
  search.responseLimit = 100;
  if (filtered) search.liveNode = "cam3";
  return search;
}

// range(0) is the row count and range(1) the filter flag. The file is opened once, while each
// timed Select prepares, binds and copies the rows anew.
void BM_SearchStore(benchmark::State& state) {
  const fs::path db = Filled(state.range(0));
  AlarmDatabase store;
  std::string error;
  store.Open(db.string(), error);
  const AlarmSearch search = Search(state.range(1) != 0);
  std::vector<AlarmRow> rows;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The search's own limit of 100 stays far below 10000, so kTooManyRows cannot come.
    store.Select(search, 10000, rows, error);
    state.SetIterationTime(Seconds(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_SearchTool(benchmark::State& state) {
  const fs::path db = Filled(state.range(0));
  const std::string filter = state.range(1) != 0 ? " AND LiveNode = 'cam3'" : "";
  // The same nested statement MakeSelectQuery makes for Search, with the values written in.
  const std::string sql = std::string("SELECT * FROM (SELECT * FROM alarm WHERE UTCTime <= '") + kEnd + "'" + filter +
                          " ORDER BY UTCTime DESC LIMIT 100);\n";
  std::string script;
  for (int i = 0; i < kToolRepeats; ++i) script += sql;
  // A run of 100 ms counts as 2 ms per search.
  for (auto _ : state) state.SetIterationTime(Tool(db, script) / kToolRepeats);
}

void BM_MaintenanceStore(benchmark::State& state) {
  for (auto _ : state) {
    const fs::path db = Folder() / "maintain-store.db";
    // Maintenance changes its file, so it works on a copy and Filled's file stays whole for the
    // next use.
    fs::copy_file(Filled(1000000), db, fs::copy_options::overwrite_existing);
    AlarmDatabase store;
    std::string error;
    store.Open(db.string(), error);
    const auto start = std::chrono::steady_clock::now();
    // Rows of months 01 and 02 go, two in five: 400,000 of the 1,000,000.
    store.DeleteUpTo("20240300000000000", error);
    store.Compact(error);
    state.SetIterationTime(Seconds(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_MaintenanceTool(benchmark::State& state) {
  for (auto _ : state) {
    const fs::path db = Folder() / "maintain-tool.db";
    fs::copy_file(Filled(1000000), db, fs::copy_options::overwrite_existing);
    state.SetIterationTime(Tool(db, "DELETE from alarm where LocalTime <= '20240300000000000';\nVACUUM;\n"));
  }
}

}  // namespace

BENCHMARK(BM_InsertStore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_InsertTool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SearchStore)->ArgsProduct({{1000, 100000, 1000000}, {0, 1}})->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_SearchTool)->ArgsProduct({{1000, 100000, 1000000}, {0, 1}})->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);
BENCHMARK(BM_MaintenanceStore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MaintenanceTool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The names must match those Google Benchmark forms from function, arguments, iteration count and
// manual time, so a change to a registration above needs the same change here.
TUVO_BENCH_RATIO("BM_InsertStore/iterations:1/manual_time", "BM_InsertTool/iterations:1/manual_time");
TUVO_BENCH_RATIO("BM_SearchStore/1000/0/iterations:20/manual_time", "BM_SearchTool/1000/0/iterations:1/manual_time");
TUVO_BENCH_RATIO("BM_SearchStore/1000/1/iterations:20/manual_time", "BM_SearchTool/1000/1/iterations:1/manual_time");
TUVO_BENCH_RATIO("BM_SearchStore/100000/0/iterations:20/manual_time", "BM_SearchTool/100000/0/iterations:1/manual_time");
TUVO_BENCH_RATIO("BM_SearchStore/100000/1/iterations:20/manual_time", "BM_SearchTool/100000/1/iterations:1/manual_time");
TUVO_BENCH_RATIO("BM_SearchStore/1000000/0/iterations:20/manual_time", "BM_SearchTool/1000000/0/iterations:1/manual_time");
TUVO_BENCH_RATIO("BM_SearchStore/1000000/1/iterations:20/manual_time", "BM_SearchTool/1000000/1/iterations:1/manual_time");
TUVO_BENCH_RATIO("BM_MaintenanceStore/iterations:1/manual_time", "BM_MaintenanceTool/iterations:1/manual_time");
TUVO_BENCH_MAIN();
