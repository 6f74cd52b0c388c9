// The nvx-depot executable itself: it announces its real port, serves the
// upload client, and a SIGTERM stops it with every acknowledged record on
// disk.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <httplib.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "depot/sqlite_store.h"
#include "support/child_process.h"
#include "support/private_postgres.h"
#include "support/sample_reports.h"
#include "support/scratch_folder.h"
#include "upload/depotrium_api.h"

namespace nvx::depot {
namespace {

class DepotExecutable : public ::testing::TestWithParam<int> {};

TEST_P(DepotExecutable, ServesOnItsAnnouncedPortAndStopsWithoutLosingRecords) {
    testing::ScratchFolder folder;
    const auto database = folder.path() / "new folder" / "depot.sqlite";
    std::vector<std::string> ids;
    testing::BackgroundProcess depot({NVX_DEPOT_BINARY, "--listen", "127.0.0.1:0", "--db", database.string()},
                                     R"(nvx-depot слушает (http://127\.0\.0\.1:(\d+))\n)");
    EXPECT_FALSE(depot.match().ends_with(":0"));
    for (int i = 0; i < 5; ++i) {
        RunReport report = testing::sampleReport();
        report.id = "run-" + std::to_string(i);
        DepotriumAPI::upload(report, depot.match());
        ids.push_back(report.id);
    }
    EXPECT_EQ(depot.stop(GetParam()), 0);
    SqliteStore reopened(database);
    for (const auto& id : ids) EXPECT_TRUE(reopened.find(id)) << id;
    EXPECT_NE(depot.output().find("POST /api/runs 200"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, DepotExecutable, ::testing::Values(SIGTERM, SIGINT));

TEST(DepotExecutableUsage, RefusesAnUnknownOption) {
    const std::string command = std::string(NVX_DEPOT_BINARY) + " --bogus 2>/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

// Depots on one PostgreSQL database, as an organisation runs them behind
// one name.
class PostgresDepots : public ::testing::Test {
protected:
    static constexpr const char* listening = R"(nvx-depot слушает http://127\.0\.0\.1:(\d+)\n)";

    testing::BackgroundProcess startDepot() {
        return testing::BackgroundProcess({NVX_DEPOT_BINARY, "--listen", "127.0.0.1:0", "--db", database}, listening);
    }

    static httplib::Result post(const testing::BackgroundProcess& depot, const std::string& body,
                                const std::string& key) {
        httplib::Client client("127.0.0.1", std::stoi(depot.match()));
        client.set_read_timeout(std::chrono::seconds(60));
        return client.Post("/api/runs", {{"X-NVX-Receipt-Key", key}}, body, "application/json");
    }
    static httplib::Result get(const testing::BackgroundProcess& depot, const std::string& target,
                               const std::string& key = {}) {
        httplib::Client client("127.0.0.1", std::stoi(depot.match()));
        client.set_read_timeout(std::chrono::seconds(60));
        httplib::Headers headers;
        if (!key.empty()) headers.emplace("X-NVX-Receipt-Key", key);
        return client.Get(target, headers);
    }

    std::string database = testing::privatePostgres().freshDatabase();
};

TEST_F(PostgresDepots, ARecordStoredThroughOneReadsBackThroughTheOther) {
    testing::BackgroundProcess first = startDepot();
    testing::BackgroundProcess second = startDepot();
    RunReport report = testing::sampleReport();
    report.id = "shared-1";
    const std::string sent = report.data();
    const std::string keyA(64, 'a'), keyB(64, 'b');
    ASSERT_EQ(post(first, sent, keyA)->status, 200);
    const auto readBack = get(second, "/api/runs/shared-1", keyA);
    ASSERT_TRUE(readBack);
    EXPECT_EQ(readBack->status, 200);
    EXPECT_EQ(readBack->body, sent);
    EXPECT_EQ(post(second, sent, keyB)->status, 200);  // a retry through the other depot
    EXPECT_EQ(get(first, "/api/runs/shared-1", keyB)->body, sent);
    EXPECT_EQ(post(second, sent + " ", keyB)->status, 409);
    EXPECT_NE(get(first, "/?run=shared-1")->body.find("Монтажная №2"), std::string::npos);
    // The upload client's own round trip, sent through one and checked there.
    report.id = "shared-2";
    EXPECT_NO_THROW(DepotriumAPI::upload(report, "http://127.0.0.1:" + second.match()));
    EXPECT_EQ(get(first, "/?run=shared-2")->status, 200);
    EXPECT_EQ(first.stop(), 0);
    EXPECT_EQ(second.stop(), 0);
    EXPECT_EQ(first.output().find(" 500 "), std::string::npos) << first.output();
    EXPECT_NE(first.output().find("nvx-depot: база PostgreSQL 127.0.0.1:"), std::string::npos) << first.output();
}

TEST_F(PostgresDepots, TheSameReportSentToBothAtOnceIsStoredOnceAndAcknowledgedByBoth) {
    testing::BackgroundProcess first = startDepot();
    testing::BackgroundProcess second = startDepot();
    for (int round = 0; round < 10; ++round) {
        RunReport report = testing::sampleReport();
        report.id = "raced-" + std::to_string(round);
        const std::string sent = report.data();
        std::vector<std::string> keys;
        for (int racer = 0; racer < 4; ++racer) keys.push_back(std::string(64, static_cast<char>('0' + racer)));
        std::vector<int> statuses(keys.size(), -1);
        std::vector<std::thread> racers;
        for (std::size_t racer = 0; racer < keys.size(); ++racer) {
            racers.emplace_back([&, racer] {
                const auto answer = post(racer % 2 == 0 ? first : second, sent, keys[racer]);
                statuses[racer] = answer ? answer->status : -1;
            });
        }
        for (auto& racer : racers) racer.join();
        for (std::size_t racer = 0; racer < keys.size(); ++racer) {
            EXPECT_EQ(statuses[racer], 200) << report.id << " racer " << racer;
            // No key's digest is lost: each reads the record through either depot.
            for (const auto* depot : {&first, &second}) {
                const auto readBack = get(*depot, "/api/runs/" + report.id, keys[racer]);
                ASSERT_TRUE(readBack);
                EXPECT_EQ(readBack->status, 200) << report.id << " racer " << racer;
                EXPECT_EQ(readBack->body, sent);
            }
        }
    }
}

TEST_F(PostgresDepots, ADatabaseOutOfReachIsAnsweredWith503AndTheDepotRecovers) {
    testing::PrivatePostgres& server = testing::privatePostgres();
    testing::BackgroundProcess depot = startDepot();
    RunReport report = testing::sampleReport();
    report.id = "before";
    const std::string keyA(64, 'a');
    ASSERT_EQ(post(depot, report.data(), keyA)->status, 200);
    struct StartedAgain {
        testing::PrivatePostgres& server;
        ~StartedAgain() { server.start(); }
    } startedAgain{server};
    server.stop();
    report.id = "during";
    const auto refused = post(depot, report.data(), keyA);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_NE(nlohmann::json::parse(refused->body).at("error").get<std::string>().find("не может связаться"),
              std::string::npos);
    EXPECT_EQ(get(depot, "/api/runs/before", keyA)->status, 503);
    EXPECT_EQ(get(depot, "/?run=before")->status, 503);
    server.start();
    EXPECT_EQ(get(depot, "/api/runs/during", keyA)->status, 401);  // refused, so never stored
    EXPECT_EQ(post(depot, report.data(), keyA)->status, 200);
    EXPECT_EQ(get(depot, "/api/runs/during", keyA)->status, 200);
    EXPECT_EQ(get(depot, "/api/runs/before", keyA)->status, 200);
    EXPECT_EQ(depot.stop(), 0);
    EXPECT_EQ(depot.output().find(" 500 "), std::string::npos) << depot.output();
}

TEST(DepotExecutableUsage, ADatabaseOutOfReachAtStartEndsTheDepotWithOneReason) {
    // Nothing listens on port 1; the password must not be repeated.
    const auto ended = testing::runProcess(
        {NVX_DEPOT_BINARY, "--listen", "127.0.0.1:0", "--db", "postgresql://nvx:secret-word@127.0.0.1:1/depot"});
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.out, "");
    EXPECT_TRUE(ended.err.starts_with("nvx-depot: Склад не смог подключиться к базе PostgreSQL 127.0.0.1:1/depot: "))
        << ended.err;
    EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 1) << ended.err;
    EXPECT_EQ(ended.err.find("secret-word"), std::string::npos);
}

}  // namespace
}  // namespace nvx::depot
