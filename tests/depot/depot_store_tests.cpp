#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <type_traits>

#include "depot/postgres_store.h"
#include "depot/sqlite_store.h"
#include "store_backends.h"
#include "support/scratch_folder.h"

namespace nvx::depot {
namespace {

NewRun newRun(const std::string& id, const std::string& key, const std::string& body) {
    NewRun run;
    run.id = id;
    run.keyDigest = receiptKeyDigest(key);
    run.body = body;
    run.receivedAt = "2026-03-01T09:15:00Z";
    run.name = "Монтажная №2";
    run.owner = "Отдел снабжения";
    run.location = "Береговой цех";
    run.model = "Mac14,7";
    return run;
}

template <typename Database>
class DepotStoreOn : public ::testing::Test {
protected:
    Database database;
};
TYPED_TEST_SUITE(DepotStoreOn, StoreBackends, StoreBackendNames);

const std::string keyA(64, 'a');
const std::string keyB(64, 'b');

TYPED_TEST(DepotStoreOn, KeepsTheBytesVerbatimAndOnlyTheKeysDigest) {
    auto opened = this->database.open();
    DepotStore& store = *opened;
    // Bytes the text collation must not touch: a zero byte, CR LF, no final newline.
    const std::string body = std::string("{\"x\": \"\0\r\n\"}", 12);
    ASSERT_EQ(store.store(newRun("run-1", keyA, body)), StoreOutcome::stored);
    const auto found = store.find("run-1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->body, body);
    EXPECT_EQ(found->receivedAt, "2026-03-01T09:15:00Z");
    EXPECT_EQ(store.findWithKey("run-1", receiptKeyDigest(keyA))->body, body);
    EXPECT_FALSE(store.findWithKey("run-1", receiptKeyDigest(keyB)));
    EXPECT_FALSE(store.find("run-2"));
    EXPECT_FALSE(store.find("RUN-1"));
    EXPECT_FALSE(store.findWithKey("run-2", receiptKeyDigest(keyA)));
}

TYPED_TEST(DepotStoreOn, TheSameBytesAgainAddTheirKeyAndOtherBytesChangeNothing) {
    auto opened = this->database.open();
    DepotStore& store = *opened;
    ASSERT_EQ(store.store(newRun("run-1", keyA, "{1}")), StoreOutcome::stored);
    EXPECT_EQ(store.store(newRun("run-1", keyA, "{1}")), StoreOutcome::alreadyStored);
    EXPECT_EQ(store.store(newRun("run-1", keyB, "{1}")), StoreOutcome::alreadyStored);
    // Both keys read it, as does a third one retried later.
    EXPECT_EQ(store.findWithKey("run-1", receiptKeyDigest(keyA))->body, "{1}");
    EXPECT_EQ(store.findWithKey("run-1", receiptKeyDigest(keyB))->body, "{1}");
    const std::string keyC(64, 'c');
    EXPECT_FALSE(store.findWithKey("run-1", receiptKeyDigest(keyC)));
    for (const std::string& key : {keyA, keyC}) {
        EXPECT_EQ(store.store(newRun("run-1", key, "{2}")), StoreOutcome::differentBody);
    }
    EXPECT_FALSE(store.findWithKey("run-1", receiptKeyDigest(keyC)));  // a refused key reads nothing
    EXPECT_EQ(store.find("run-1")->body, "{1}");
    EXPECT_EQ(store.latest(10).size(), 1u);
}

// "schema_version|user_version" of a SQLite file.
std::string layoutVersions(const std::filesystem::path& file) {
    sqlite3* database = nullptr;
    sqlite3_open(file.c_str(), &database);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(database,
                       "SELECT (SELECT group_concat(version) FROM schema_version) || '|' || user_version"
                       " FROM pragma_user_version",
                       -1, &query, nullptr);
    std::string result = "-";
    if (sqlite3_step(query) == SQLITE_ROW && sqlite3_column_text(query, 0) != nullptr)
        result = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
    sqlite3_finalize(query);
    sqlite3_close(database);
    return result;
}

TEST(SqliteStore, AFileOfTheFirstLayoutKeepsItsRecordsAndKeys) {
    testing::ScratchFolder folder;
    const auto file = folder.path() / "depot.sqlite";
    {
        // The layout before records kept several keys: one key in `runs`.
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &database), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(database,
                               "CREATE TABLE runs (sequence INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE,"
                               " key_sha256 BLOB NOT NULL, body BLOB NOT NULL, received_at TEXT NOT NULL,"
                               " name TEXT NOT NULL, owner TEXT NOT NULL, location TEXT NOT NULL, model TEXT NOT NULL)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(database, "INSERT INTO runs VALUES (1, 'old', ?1, '{old}', '2025', 'n', 'o', 'l', 'm')", -1,
                           &insert, nullptr);
        sqlite3_bind_blob(insert, 1, receiptKeyDigest(keyA).data(), 32, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
        sqlite3_close(database);
    }
    for (int opening = 0; opening < 2; ++opening) {
        SqliteStore store(file);
        EXPECT_EQ(store.findWithKey("old", receiptKeyDigest(keyA))->body, "{old}");
        EXPECT_EQ(store.store(newRun("old", keyB, "{old}")), StoreOutcome::alreadyStored);
        EXPECT_EQ(store.findWithKey("old", receiptKeyDigest(keyB))->body, "{old}");
        EXPECT_EQ(store.latest(10).size(), 1u);
    }
    EXPECT_EQ(layoutVersions(file), "3|2");
}

TEST(SqliteStore, AFileOfTheDepotBeforeTheVersionTableKeepsEveryKey) {
    testing::ScratchFolder folder;
    const auto file = folder.path() / "depot.sqlite";
    {
        // Several keys per record, the layout's number in user_version.
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &database), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(database,
                               "CREATE TABLE runs (sequence INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE,"
                               " key_sha256 BLOB NOT NULL, body BLOB NOT NULL, received_at TEXT NOT NULL,"
                               " name TEXT NOT NULL, owner TEXT NOT NULL, location TEXT NOT NULL, model TEXT NOT NULL);"
                               "CREATE TABLE receipt_keys (id TEXT NOT NULL, key_sha256 BLOB NOT NULL,"
                               " PRIMARY KEY (id, key_sha256)) WITHOUT ROWID;"
                               "PRAGMA user_version = 1;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(database, "INSERT INTO runs VALUES (1, 'old', ?1, '{old}', '2025', 'n', 'o', 'l', 'm');", -1,
                           &insert, nullptr);
        sqlite3_bind_blob(insert, 1, receiptKeyDigest(keyA).data(), 32, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
        for (const std::string& key : {keyA, keyB}) {
            sqlite3_prepare_v2(database, "INSERT INTO receipt_keys VALUES ('old', ?1)", -1, &insert, nullptr);
            sqlite3_bind_blob(insert, 1, receiptKeyDigest(key).data(), 32, SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_finalize(insert);
        }
        sqlite3_close(database);
    }
    {
        SqliteStore store(file);
        EXPECT_EQ(store.findWithKey("old", receiptKeyDigest(keyA))->body, "{old}");
        EXPECT_EQ(store.findWithKey("old", receiptKeyDigest(keyB))->body, "{old}");
        EXPECT_EQ(store.store(newRun("new", keyA, "{new}")), StoreOutcome::stored);
    }
    EXPECT_EQ(layoutVersions(file), "3|2");
    SqliteStore reopened(file);
    EXPECT_EQ(reopened.latest(10).size(), 2u);
}

TEST(SqliteStore, AFileOfANewerLayoutIsNotOpened) {
    testing::ScratchFolder folder;
    const auto file = folder.path() / "depot.sqlite";
    { SqliteStore created(file); }
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &database), SQLITE_OK);
    sqlite3_exec(database, "PRAGMA user_version = 7", nullptr, nullptr, nullptr);
    sqlite3_close(database);
    try {
        SqliteStore store(file);
        FAIL();
    } catch (const StorageError& error) {
        EXPECT_NE(std::string(error.what()).find("более новой версией склада (схема 7)"), std::string::npos);
    }
}

TYPED_TEST(DepotStoreOn, ListsNewestFirstUpToTheLimit) {
    auto opened = this->database.open();
    DepotStore& store = *opened;
    for (int i = 0; i < 5; ++i) store.store(newRun("run-" + std::to_string(i), keyA, "{}"));
    const auto listing = store.latest(3);
    ASSERT_EQ(listing.size(), 3u);
    EXPECT_EQ(listing[0].id, "run-4");
    EXPECT_EQ(listing[2].id, "run-2");
    EXPECT_EQ(listing[0].name, "Монтажная №2");
    EXPECT_EQ(listing[0].owner, "Отдел снабжения");
    EXPECT_EQ(listing[0].location, "Береговой цех");
    EXPECT_EQ(listing[0].model, "Mac14,7");
}

TYPED_TEST(DepotStoreOn, RecordsOutliveTheStoreAndConcurrentWritersLoseNothing) {
    {
        auto opened = this->database.open();
        DepotStore& store = *opened;
        std::vector<std::thread> writers;
        for (int writer = 0; writer < 4; ++writer) {
            writers.emplace_back([&store, writer] {
                for (int i = 0; i < 10; ++i) {
                    const std::string id = std::to_string(writer) + "-" + std::to_string(i);
                    EXPECT_EQ(store.store(newRun(id, keyA, "{" + id + "}")), StoreOutcome::stored);
                    EXPECT_EQ(store.find(id)->body, "{" + id + "}");
                }
            });
        }
        for (auto& writer : writers) writer.join();
    }
    auto reopened = this->database.open();
    EXPECT_EQ(reopened->latest(100).size(), 40u);
    EXPECT_EQ(reopened->find("3-9")->body, "{3-9}");
}

TYPED_TEST(DepotStoreOn, RacingSubmissionsOfOneIdStoreExactlyOne) {
    auto opened = this->database.open();
    DepotStore& store = *opened;
    std::vector<StoreOutcome> outcomes(8);
    std::vector<std::thread> racers;
    const auto keyOf = [](int racer) { return racer < 4 ? keyA : std::string(64, static_cast<char>('0' + racer)); };
    for (int racer = 0; racer < 8; ++racer) {
        racers.emplace_back([&, racer] {
            // Racers 0-3 share key A; 4-6 each bring their own key; 7 other bytes.
            outcomes[racer] = store.store(newRun("contested", keyOf(racer), racer == 7 ? "{other}" : "{same}"));
        });
    }
    for (auto& racer : racers) racer.join();
    const auto count = [&](StoreOutcome outcome) { return std::count(outcomes.begin(), outcomes.end(), outcome); };
    EXPECT_EQ(count(StoreOutcome::stored), 1);
    const bool otherWon = outcomes[7] == StoreOutcome::stored;
    EXPECT_EQ(count(StoreOutcome::differentBody), otherWon ? 7 : 1);
    EXPECT_EQ(count(StoreOutcome::alreadyStored), otherWon ? 0 : 6);
    // Every key whose submission was acknowledged reads the record back.
    for (int racer = 0; racer < 8; ++racer) {
        const auto found = store.findWithKey("contested", receiptKeyDigest(keyOf(racer)));
        EXPECT_EQ(found.has_value(), outcomes[racer] != StoreOutcome::differentBody) << racer;
    }
}

TYPED_TEST(DepotStoreOn, ADatabaseOfANewerLayoutIsNotOpened) {
    this->database.open().reset();  // creates the tables
    this->database.recordLayoutVersion(9);
    try {
        this->database.open();
        FAIL();
    } catch (const StorageError& error) {
        EXPECT_NE(std::string(error.what()).find("более новой версией склада (схема 9)"), std::string::npos)
            << error.what();
    }
}

// Two store objects on one database stand for two depot processes behind
// one name: what one stored the other reads, and the same report sent to
// both at once is stored once and acknowledged by each.
TYPED_TEST(DepotStoreOn, TwoStoresOnOneDatabaseAreOneDepot) {
    auto first = this->database.open();
    auto second = this->database.open();
    ASSERT_EQ(first->store(newRun("run-1", keyA, "{1}")), StoreOutcome::stored);
    EXPECT_EQ(second->findWithKey("run-1", receiptKeyDigest(keyA))->body, "{1}");
    EXPECT_EQ(second->store(newRun("run-1", keyB, "{1}")), StoreOutcome::alreadyStored);
    EXPECT_EQ(first->findWithKey("run-1", receiptKeyDigest(keyB))->body, "{1}");
    EXPECT_EQ(second->store(newRun("run-1", keyB, "{2}")), StoreOutcome::differentBody);

    for (int round = 0; round < 20; ++round) {
        const std::string id = "contested-" + std::to_string(round);
        std::vector<StoreOutcome> outcomes(6);
        std::vector<std::thread> racers;
        for (int racer = 0; racer < 6; ++racer) {
            racers.emplace_back([&, racer] {
                DepotStore& through = racer % 2 == 0 ? *first : *second;
                outcomes[racer] = through.store(newRun(id, std::string(64, static_cast<char>('0' + racer)), "{same}"));
            });
        }
        for (auto& racer : racers) racer.join();
        EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), StoreOutcome::stored), 1) << id;
        EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), StoreOutcome::alreadyStored), 5) << id;
        for (int racer = 0; racer < 6; ++racer) {
            DepotStore& reader = racer % 2 == 0 ? *second : *first;
            EXPECT_TRUE(reader.findWithKey(id, receiptKeyDigest(std::string(64, static_cast<char>('0' + racer)))))
                << id << " key " << racer;
        }
    }
    EXPECT_EQ(first->latest(100).size(), 21u);
}

// Records of one device arriving through two stores at once: the device
// keeps exactly one newest record, the latest by time, and no record is
// lost or counted twice.
TYPED_TEST(DepotStoreOn, RecordsOfOneDeviceRacingThroughTwoStoresKeepOneNewest) {
    auto first = this->database.open();
    auto second = this->database.open();
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 6; ++writer) {
        writers.emplace_back([&, writer] {
            for (int i = 0; i < 20; ++i) {
                NewRun run = newRun("w" + std::to_string(writer) + "-" + std::to_string(i), keyA, "{}");
                run.deviceId = "device-1";
                run.receivedAt = "2026-03-01T09:" + std::to_string(10 + i) + ":0" + std::to_string(writer) + "Z";
                run.hardware = i % 2 == 0 ? "{\"memory\": 16}" : "{\"memory\": 8}";
                DepotStore& through = writer % 2 == 0 ? *first : *second;
                try {
                    EXPECT_EQ(through.store(run), StoreOutcome::stored);
                } catch (const StorageError& error) {
                    ADD_FAILURE() << error.what();
                }
            }
        });
    }
    for (auto& writer : writers) writer.join();
    std::vector<std::string> newest;
    first->forEachLatestRun([&](const RunSummary& run) { newest.push_back(run.id); });
    EXPECT_EQ(newest, std::vector<std::string>{"w5-19"});  // 09:29:05
    EXPECT_EQ(second->deviceRuns("device-1").size(), 120u);
    // Every record's hardware differs from the one before it in time,
    // except where both were stored in the same minute (same memory).
    EXPECT_EQ(second->hardwareSteps(std::nullopt, 100).size(), 19u);
}

TYPED_TEST(DepotStoreOn, AnExportStoppedByItsReaderLeavesTheStoreUsable) {
    auto opened = this->database.open();
    for (int device = 0; device < 40; ++device) {
        NewRun run = newRun("run-" + std::to_string(device), keyA, "{}");
        run.deviceId = "device-" + std::to_string(100 + device);
        ASSERT_EQ(opened->store(run), StoreOutcome::stored);
    }
    struct Enough {};
    int seen = 0;
    EXPECT_THROW(opened->forEachLatestRun([&](const RunSummary&) {
        if (++seen == 3) throw Enough{};
    }),
                 Enough);
    EXPECT_EQ(seen, 3);
    for (int again = 0; again < 3; ++again) {
        int all = 0;
        opened->forEachLatestRun([&](const RunSummary&) { ++all; });
        EXPECT_EQ(all, 40);
        EXPECT_EQ(opened->latest(100).size(), 40u);
    }
}

TYPED_TEST(DepotStoreOn, AZeroByteInAListedTextDoesNotCostTheReport) {
    auto opened = this->database.open();
    NewRun run = newRun("run-1", keyA, "{\"name\": \"Стенд\\u0000 7\"}");
    run.name = std::string("Стенд\0 7", 13);
    ASSERT_EQ(opened->store(run), StoreOutcome::stored);
    EXPECT_EQ(opened->find("run-1")->body, run.body);
    const auto listing = opened->latest(1);
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_TRUE(listing[0].name.starts_with("Стенд")) << listing[0].name;
    EXPECT_TRUE(listing[0].name.ends_with(" 7")) << listing[0].name;
}

TEST(SqliteStore, UnopenableDatabaseIsAStorageError) {
    testing::ScratchFolder folder;
    EXPECT_THROW(SqliteStore(folder.path() / "missing" / "depot.sqlite"), StorageError);
    std::filesystem::create_directories(folder.path() / "folder.sqlite");
    EXPECT_THROW(SqliteStore(folder.path() / "folder.sqlite"), StorageError);
}

TEST(ReceiptKey, OnlySixtyFourLowerCaseHexDigitsAreWellFormed) {
    EXPECT_TRUE(isWellFormedReceiptKey(keyA));
    EXPECT_TRUE(isWellFormedReceiptKey("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(isWellFormedReceiptKey(""));
    EXPECT_FALSE(isWellFormedReceiptKey(std::string(63, 'a')));
    EXPECT_FALSE(isWellFormedReceiptKey(std::string(65, 'a')));
    EXPECT_FALSE(isWellFormedReceiptKey(std::string(64, 'A')));
    EXPECT_FALSE(isWellFormedReceiptKey(std::string(63, 'a') + "g"));
}

// A PostgreSQL server that is not there, or goes away under a running
// store: requests fail as StorageUnavailable (the depot answers 503) and
// succeed again once it is back, without a new store.
TEST(PostgresStore, AnUnreachableServerIsUnavailableAndNamedWithoutItsPassword) {
    // Nothing listens on port 1 of this machine.
    const std::string uri = "postgresql://nvx:secret-word@127.0.0.1:1/depot?connect_timeout=3";
    try {
        PostgresStore store(uri);
        FAIL();
    } catch (const StorageUnavailable& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("Склад не смог подключиться к базе PostgreSQL 127.0.0.1:1/depot"), std::string::npos)
            << message;
        EXPECT_EQ(message.find("secret-word"), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

TEST(PostgresStore, ALostConnectionIsUnavailableUntilTheServerIsBack) {
    testing::PrivatePostgres& server = testing::privatePostgres();
    PostgresStore store(server.freshDatabase());
    ASSERT_EQ(store.store(newRun("before", keyA, "{before}")), StoreOutcome::stored);
    ASSERT_TRUE(store.find("before"));  // leaves an idle connection behind
    struct StartedAgain {
        testing::PrivatePostgres& server;
        ~StartedAgain() { server.start(); }
    } startedAgain{server};

    // Restarted while the store was idle: its old connections are gone,
    // and the next request connects afresh instead of failing.
    server.stop();
    server.start();
    EXPECT_EQ(store.find("before")->body, "{before}");

    server.stop();
    EXPECT_THROW(store.store(newRun("during", keyA, "{during}")), StorageUnavailable);
    EXPECT_THROW(store.find("before"), StorageUnavailable);
    EXPECT_THROW(store.latest(10), StorageUnavailable);
    server.start();
    EXPECT_FALSE(store.find("during"));  // refused, so not stored
    EXPECT_EQ(store.store(newRun("during", keyA, "{during}")), StoreOutcome::stored);
    EXPECT_EQ(store.findWithKey("before", receiptKeyDigest(keyA))->body, "{before}");
    EXPECT_EQ(store.latest(10).size(), 2u);
}

}  // namespace
}  // namespace nvx::depot
