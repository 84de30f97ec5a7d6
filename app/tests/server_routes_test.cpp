#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <sys/stat.h>
#include <thread>

#include "base/clock.hpp"
#include "base/sha256.hpp"
#include "server/accept.hpp"
#include "server/phone_routes.hpp"
#include "store/filing.hpp"
#include "store/register.hpp"
#include "store/settings_changes.hpp"
#include "support/phone_test_support.hpp"
#include "support/scripted_stream.hpp"
#include "support/tls_test_client.hpp"

namespace kroa {
namespace {

namespace fs = std::filesystem;

struct Answer {
    uint16_t status = 0;
    std::string body;
    bool replied = false;
};

// Serves one raw request the way a connection does, without TLS.
class ServerPhoneRoutes : public ::testing::Test {
protected:
    test_support::TempStore tmp;
    std::shared_ptr<PhoneServer> server;
    std::vector<std::string> notified;
    fs::path inbox;

    void SetUp() override {
        inbox = tmp.root / "Kroa";
        ASSERT_TRUE(set_inbox(*tmp.store, inbox.string()));
        auto s = make_tls_identity(tmp.store, [this](const std::string& n) { notified.push_back(n); },
                                   new_live_state(tmp.clock), tmp.clock);
        ASSERT_TRUE(s) << s.error();
        server = *s;
        server->status.lock()->pc = "Birou";
    }

    Answer run(const std::string& raw, uint64_t tail = 0, uint64_t* read_bytes = nullptr,
               const std::string& peer = "192.168.1.40") {
        test_support::ScriptedStream s;
        s.reads = {raw};
        s.tail = tail;
        Answer a;
        a.replied = serve_request(s, peer, [&](const HttpRequest& r, BodyReader& b, const std::string& p) {
            return route_phone_request(*server, r, b, p);
        });
        if (read_bytes) *read_bytes = s.read_bytes;
        if (!a.replied) return a;
        a.status = static_cast<uint16_t>(std::stoi(s.written.substr(9, 3)));
        a.body = s.written.substr(s.written.find("\r\n\r\n") + 4);
        return a;
    }

    static std::string request(const std::string& method, const std::string& target, const std::string& body = "",
                               const std::string& headers = "", bool with_length = true) {
        std::string r = method + " " + target + " HTTP/1.1\r\nHost: kroa.local\r\n" + headers;
        if (with_length) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return r + "\r\n" + body;
    }

    // A phone in the register, accepted unless told otherwise.
    void add_phone(const std::string& id, const std::string& key, const std::string& nume,
                   DeviceStatus state = DeviceStatus::acceptat) {
        Hello h;
        h.id = id;
        h.key = key;
        h.nume = nume;
        ASSERT_EQ(register_phone(*tmp.store, h, *tmp.clock).refusal, HelloRefusal::None);
        ASSERT_TRUE(set_device_state(*tmp.store, id, state));
    }
    static std::string auth(const std::string& id, const std::string& key) {
        return "X-Kroa-Device: " + id + "\r\nX-Kroa-Key: " + key + "\r\n";
    }
    std::optional<Device> device(const std::string& id) { return find_device(*tmp.store, id); }
};

// Routing and authentication ------------------------------------------------------------------

TEST_F(ServerPhoneRoutes, PingAndUnknownRoutes) {
    Answer a = run(request("GET", "/v1/ping?x=1", "", "", false));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, R"({"app":"Kroa","pc":"Birou","versiune":")" KROA_VERSION R"("})");
    for (auto [method, target] : std::vector<std::pair<std::string, std::string>>{
             {"POST", "/v1/ping"}, {"GET", "/v1/hello"}, {"GET", "/v1/ping/"}, {"get", "/v1/ping"},
             {"PUT", "/v1/have"}, {"GET", "/V1/PING"}}) {
        a = run(request(method, target));
        EXPECT_EQ(a.status, 404) << method << " " << target;
        EXPECT_EQ(a.body, R"({"eroare":"necunoscut"})");
    }
    a = run("GET  /v1/ping HTTP/1.1\r\n\r\n");  // two blanks: an empty target
    EXPECT_EQ(a.status, 404);
    EXPECT_FALSE(run("GET\r\n\r\n").replied);
}

TEST_F(ServerPhoneRoutes, DeviceHeadersInAnyCaseOpenTheProtectedRoutes) {
    add_phone("tel-accept", "cheie-secreta-00001", "Ana");
    add_phone("tel-astept", "cheie-secreta-00002", "Bob", DeviceStatus::asteptare);
    add_phone("tel-refuz0", "cheie-secreta-00003", "Cor", DeviceStatus::refuzat);
    const std::string have = "/v1/have?sha256=" + std::string(64, 'a');
    struct Case {
        std::string headers;
        uint16_t want;
    };
    const std::vector<Case> cases = {
        {auth("tel-accept", "cheie-secreta-00001"), 200},
        {"x-kroa-device: tel-accept\r\nX-KROA-KEY:   cheie-secreta-00001  \r\n", 200},
        {"X-Kroa-Key: cheie-secreta-00001\r\n", 401},
        {"X-Kroa-Device: tel-accept\r\n", 401},
        {auth("tel-accept", "cheie-secreta-00009"), 401},
        {auth("tel-astept", "cheie-secreta-00002"), 401},
        {auth("tel-refuz0", "cheie-secreta-00003"), 401},
        {auth("necunoscut", "cheie-secreta-00001"), 401},
        // Only the first of repeated headers counts.
        {auth("tel-accept", "cheie-secreta-00001") + auth("tel-astept", "cheie-secreta-00002"), 200},
        {auth("tel-astept", "cheie-secreta-00002") + auth("tel-accept", "cheie-secreta-00001"), 401},
    };
    for (const auto& c : cases) {
        Answer a = run(request("GET", have, "", c.headers, false));
        EXPECT_EQ(a.status, c.want) << c.headers;
        if (c.want == 401) {
            EXPECT_EQ(a.body, R"({"eroare":"neautorizat"})");
        }
    }
}

TEST_F(ServerPhoneRoutes, RefusedRequestStillHasItsBodyDrained) {
    add_phone("tel-astept", "cheie-secreta-00002", "Bob", DeviceStatus::asteptare);
    const uint64_t body = 5'000'000;
    std::string head = "PUT /v1/fisier?sha256=" + std::string(64, 'a') + " HTTP/1.1\r\n" + auth("tel-astept", "cheie-secreta-00002") +
                       "Content-Length: " + std::to_string(body) + "\r\n\r\n";
    uint64_t read = 0;
    Answer a = run(head, body, &read);
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(read, head.size() + body);
}

// Hello ---------------------------------------------------------------------------------------

TEST_F(ServerPhoneRoutes, HelloBodyLimits) {
    auto hello_of_size = [](std::size_t n) {
        std::string json = R"({"device_id":"tel-00000001","key":"cheie-secreta-00001","eroare":")";
        json += std::string(n - json.size() - 2, 'e') + "\"}";
        return json;
    };
    EXPECT_EQ(run(request("POST", "/v1/hello", hello_of_size(65'536))).status, 200);
    Answer a = run(request("POST", "/v1/hello", hello_of_size(65'537)));
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, R"({"eroare":"corp lipsa"})");
    EXPECT_EQ(run(request("POST", "/v1/hello", R"({"device_id":"x"})", "", false)).body, R"({"eroare":"corp lipsa"})");
    // A body that stops before its length.
    EXPECT_EQ(run("POST /v1/hello HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"device_id\"").body,
              R"({"eroare":"corp lipsa"})");
}

TEST_F(ServerPhoneRoutes, HelloFieldChecks) {
    struct Case {
        std::string body;
        uint16_t status;
        std::string eroare;
    };
    const std::string key = R"("key":"cheie-secreta-00001")";
    const std::vector<Case> cases = {
        {"{nu", 400, "json gresit"},
        {"\xEF\xBB\xBF{}", 400, "json gresit"},
        {"[]", 400, "id sau cheie invalide"},
        {"42", 400, "id sau cheie invalide"},
        {R"({"device_id":"1234567",)" + key + "}", 400, "id sau cheie invalide"},
        {R"({"device_id":")" + std::string(101, 'd') + R"(",)" + key + "}", 400, "id sau cheie invalide"},
        {R"({"device_id":12345678,)" + key + "}", 400, "id sau cheie invalide"},
        {R"({"device_id":"12345678","key":")" + std::string(15, 'k') + R"("})", 400, "id sau cheie invalide"},
        {R"({"device_id":"12345678","key":")" + std::string(201, 'k') + R"("})", 400, "id sau cheie invalide"},
        {R"({"device_id":"12345678",)" + key + "}", 200, ""},
        {R"({"device_id":")" + std::string(100, 'd') + R"(","key":")" + std::string(200, 'k') + R"("})", 200, ""},
        // Lengths are bytes: 4 two-byte letters are 8 bytes.
        {R"({"device_id":"ăăăă",)" + key + "}", 200, ""},
    };
    for (const auto& c : cases) {
        Answer a = run(request("POST", "/v1/hello", c.body));
        EXPECT_EQ(a.status, c.status) << c.body;
        if (!c.eroare.empty()) {
            EXPECT_EQ(a.body, R"({"eroare":")" + c.eroare + R"("})") << c.body;
        }
    }
}

TEST_F(ServerPhoneRoutes, HelloReportAndReply) {
    Answer a = run(request("POST", "/v1/hello",
                           R"({"device_id":"tel-00000001","key":"cheie-secreta-00001","asculta":true,"prag":55.0,)"
                           R"("baterie":-3,"incarca":"da","liber_mb":4294967296000,"eroare":"microfon ocupat",)"
                           R"("model":"Pixel 7","producator":"Google","android":"14","necunoscut":[1]})"),
                   0, nullptr, "10.1.2.3");
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.body, R"({"pc":"Birou","program":{"activ":false,"intervale":[]},"stare":"asteptare"})");
    auto d = device("tel-00000001");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->nume, "Google Pixel 7");  // no name: maker and model
    EXPECT_EQ(d->ultimul_ip, "10.1.2.3");
    EXPECT_EQ(d->android, "14");
    EXPECT_EQ(d->key_hash, sha256_hex("cheie-secreta-00001"));
    EXPECT_EQ(d->telefon, (PhoneState{true, -1, -3, false, 4294967296000, "microfon ocupat"}));

    run(request("POST", "/v1/hello", R"({"device_id":"tel-00000002","key":"cheie-secreta-00002","nume":" My_Phone ",)"
                                     R"("prag":"55","baterie":4294967297})"));
    d = device("tel-00000002");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->nume, "My Phone");
    EXPECT_EQ(d->telefon.prag, -1);
    EXPECT_EQ(d->telefon.baterie, 1);  // the low 32 bits
}

TEST_F(ServerPhoneRoutes, NewPhoneIsNotifiedOnceAndAcceptedAutomaticallyWhenSet) {
    const std::string hello = R"({"device_id":"tel-00000001","key":"cheie-secreta-00001","nume":"Ana"})";
    EXPECT_NE(run(request("POST", "/v1/hello", hello)).body.find(R"("stare":"asteptare")"), std::string::npos);
    EXPECT_NE(run(request("POST", "/v1/hello", hello)).body.find(R"("stare":"asteptare")"), std::string::npos);
    EXPECT_EQ(notified, (std::vector<std::string>{"Ana"}));

    ASSERT_TRUE(set_auto_accept(*tmp.store, true));
    Answer a = run(request("POST", "/v1/hello", R"({"device_id":"tel-00000002","key":"cheie-secreta-00002","nume":"Bob"})"));
    EXPECT_NE(a.body.find(R"("stare":"acceptat")"), std::string::npos);
    EXPECT_EQ(notified, (std::vector<std::string>{"Ana", "Bob"}));

    // A refused phone keeps hearing so, and is not new.
    ASSERT_TRUE(set_device_state(*tmp.store, "tel-00000001", DeviceStatus::refuzat));
    EXPECT_NE(run(request("POST", "/v1/hello", hello)).body.find(R"("stare":"refuzat")"), std::string::npos);
    EXPECT_EQ(notified.size(), 2u);
}

TEST_F(ServerPhoneRoutes, WrongKeyAndTooManyWaiting) {
    auto hello = [](int i, const std::string& key) {
        return R"({"device_id":"tel-0000000)" + std::to_string(i) + R"(","key":")" + key + R"("})";
    };
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(run(request("POST", "/v1/hello", hello(i, "cheie-secreta-00000"))).status, 200) << i;
    Answer a = run(request("POST", "/v1/hello", R"({"device_id":"tel-eleventh","key":"cheie-secreta-00000"})"));
    EXPECT_EQ(a.status, 429);
    EXPECT_EQ(a.body, R"({"eroare":"prea multe telefoane noi in asteptare"})");
    EXPECT_FALSE(device("tel-eleventh"));
    EXPECT_EQ(run(request("POST", "/v1/hello", hello(3, "cheie-secreta-00000"))).status, 200);

    auto before = device("tel-00000003");
    a = run(request("POST", "/v1/hello", hello(3, "alta-cheie-secreta-1")), 0, nullptr, "10.9.9.9");
    EXPECT_EQ(a.status, 403);
    EXPECT_EQ(a.body, R"({"eroare":"cheie gresita"})");
    EXPECT_EQ(device("tel-00000003"), before);
}

// Uploads -------------------------------------------------------------------------------------

class ServerPhoneUpload : public ServerPhoneRoutes {
protected:
    const std::string id = "tel-upload1";
    const std::string key = "cheie-secreta-upload";

    void SetUp() override {
        ServerPhoneRoutes::SetUp();
        add_phone(id, key, "Bucatarie");
    }
    Answer have(const std::string& sha) {
        return run(request("GET", "/v1/have?sha256=" + sha, "", auth(id, key), false));
    }
    Answer put(const std::string& query, const std::string& chunk, const std::string& headers) {
        return run(request("PUT", "/v1/fisier?" + query, chunk, auth(id, key) + headers));
    }
    Answer put(const std::string& sha, uint64_t offset, const std::string& chunk, uint64_t size,
               const std::string& more = "") {
        return put("sha256=" + sha + "&offset=" + std::to_string(offset), chunk,
                   "X-Kroa-Marime: " + std::to_string(size) + "\r\n" + more);
    }
    fs::path staging(const std::string& sha) { return inbox / ".kroa-partial" / (sha + ".part"); }
    static std::string slurp(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
};

TEST_F(ServerPhoneUpload, HaveReportsWhatThePcHolds) {
    const std::string data(3000, 'w');
    const std::string sha = sha256_hex(data);
    EXPECT_EQ(have(sha).body, R"({"stare":"lipsa","primit":0})");
    for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'A'),
                                   std::string(63, 'a') + "g", std::string()}) {
        Answer a = have(bad);
        EXPECT_EQ(a.status, 400) << bad;
        EXPECT_EQ(a.body, R"({"eroare":"sha256 invalid"})");
    }
    EXPECT_EQ(run(request("GET", "/v1/have", "", auth(id, key), false)).body, R"({"eroare":"sha256 invalid"})");
    EXPECT_FALSE(fs::exists(inbox / ".kroa-partial"));  // asking creates nothing

    ASSERT_EQ(put(sha, 0, data.substr(0, 1000), data.size()).body, R"({"stare":"partial","primit":1000})");
    EXPECT_EQ(have(sha).body, R"({"stare":"lipsa","primit":1000})");
    Answer done = put(sha, 1000, data.substr(1000), data.size());
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(have(sha).body, R"({"stare":"exista"})");
    // A filed recording: "exista" whatever the offset, and nothing is written.
    EXPECT_EQ(put(sha, 77, "zz", data.size()).body, R"({"stare":"exista"})");
    EXPECT_FALSE(fs::exists(staging(sha)));
}

TEST_F(ServerPhoneUpload, SmallRecordingInOneChunkIsFiledUnderItsDayAndName) {
    const std::string data = "abc";
    const std::string sha = sha256_hex(data);
    const int64_t when = 1'717'243'200'000;  // 2024-06-01 12:00:00 UTC
    setenv("TZ", "UTC", 1);
    tzset();
    Answer a = put(sha, 0, data, 3, "X-Kroa-Nume: Sufragerie%20mare.wav\r\nX-Kroa-Data: " + std::to_string(when) + "\r\n");
    ASSERT_EQ(a.status, 200) << a.body;
    const fs::path want = inbox / "2024-06-01" / "12-00-00_Bucatarie_Sufragerie mare.wav";
    EXPECT_EQ(a.body, dump_compact(TextJson{{"cale", want.string()}, {"stare", "complet"}}));
    EXPECT_EQ(slurp(want), "abc");
    EXPECT_FALSE(fs::exists(staging(sha)));
    EXPECT_TRUE(is_received(*tmp.store, sha));
    auto d = device(id);
    EXPECT_EQ(d->fisiere, 1u);
    EXPECT_EQ(d->octeti, 3u);
    struct stat st{};
    ASSERT_EQ(::stat(want.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, when / 1000);
}

TEST_F(ServerPhoneUpload, DefaultNameAndTimeOfTheRequest) {
    for (const std::string& date_header : {std::string(), std::string("X-Kroa-Data: abc\r\n")}) {
        const std::string data = "date " + date_header;
        tmp.clock->advance(1000);
        Answer a = put(sha256_hex(data), 0, data, data.size(), date_header);
        ASSERT_EQ(a.status, 200) << a.body;
        fs::path p = TextJson::parse(a.body)["cale"].get<std::string>();
        EXPECT_NE(p.filename().string().find("_Bucatarie_inregistrare"), std::string::npos) << p;
        struct stat st{};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(static_cast<int64_t>(st.st_mtime), tmp.clock->now_ms() / 1000) << date_header;
    }
}

TEST_F(ServerPhoneUpload, WrongHashRemovesTheStagingFile) {
    const std::string sha = sha256_hex("altceva");
    Answer a = put(sha, 0, "abc", 3);
    EXPECT_EQ(a.status, 422);
    EXPECT_EQ(a.body, R"({"eroare":"continut diferit de amprenta; se retrimite"})");
    EXPECT_FALSE(fs::exists(staging(sha)));
    EXPECT_EQ(have(sha).body, R"({"stare":"lipsa","primit":0})");
}

TEST_F(ServerPhoneUpload, ChecksInTheirOrder) {
    const std::string sha = sha256_hex("0123456789");
    struct Case {
        std::string query, headers;
        uint64_t content_length;
        uint16_t status;
        std::string body;
    };
    const std::string size10 = "X-Kroa-Marime: 10\r\n";
    const std::vector<Case> cases = {
        {"sha256=" + std::string(64, 'G'), "", 5, 400, R"({"eroare":"sha256 invalid"})"},
        {"sha256=" + sha, "", 70'000'000, 400, R"({"eroare":"marime lipsa"})"},  // before the size limit
        {"sha256=" + sha, "X-Kroa-Marime: \r\n", 5, 400, R"({"eroare":"marime lipsa"})"},
        {"sha256=" + sha, "X-Kroa-Marime: +\r\n", 5, 400, R"({"eroare":"marime lipsa"})"},
        {"sha256=" + sha, "X-Kroa-Marime: -1\r\n", 5, 400, R"({"eroare":"marime lipsa"})"},
        {"sha256=" + sha, "X-Kroa-Marime: 1e3\r\n", 5, 400, R"({"eroare":"marime lipsa"})"},
        {"sha256=" + sha, "X-Kroa-Marime: 18446744073709551616\r\n", 5, 400, R"({"eroare":"marime lipsa"})"},
        {"sha256=" + sha, "X-Kroa-Marime: 200000000\r\n", 67'108'865, 413, R"({"eroare":"bucata prea mare"})"},
        {"sha256=" + sha + "&offset=10", size10, 5, 409, R"({"stare":"partial","primit":0})"},
        {"sha256=" + sha + "&offset=x", size10, 11, 400, R"({"eroare":"peste marimea anuntata"})"},
        {"sha256=" + sha, "X-Kroa-Marime: +10\r\n", 11, 400, R"({"eroare":"peste marimea anuntata"})"},
    };
    for (const auto& c : cases) {
        std::string head = "PUT /v1/fisier?" + c.query + " HTTP/1.1\r\n" + auth(id, key) + c.headers +
                           "Content-Length: " + std::to_string(c.content_length) + "\r\n\r\n";
        // The body is never sent in full: the reply must not depend on it.
        Answer a = run(head, std::min<uint64_t>(c.content_length, 1000));
        EXPECT_EQ(a.status, c.status) << c.query << " " << c.headers;
        EXPECT_EQ(a.body, c.body) << c.query << " " << c.headers;
    }
    EXPECT_FALSE(fs::exists(staging(sha)));
}

TEST_F(ServerPhoneUpload, LargestChunkIsTaken) {
    const std::string sha(64, 'b');
    const uint64_t max = 67'108'864;
    std::string head = "PUT /v1/fisier?sha256=" + sha + " HTTP/1.1\r\n" + auth(id, key) +
                       "X-Kroa-Marime: " + std::to_string(max + 1) + "\r\nContent-Length: " + std::to_string(max) +
                       "\r\n\r\n";
    Answer a = run(head, max);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, R"({"stare":"partial","primit":67108864})");
    EXPECT_EQ(fs::file_size(staging(sha)), max);
}

TEST_F(ServerPhoneUpload, BrokenConnectionKeepsWhatArrived) {
    const std::string data(4000, 'q');
    const std::string sha = sha256_hex(data);
    std::string head = "PUT /v1/fisier?sha256=" + sha + "&offset=0 HTTP/1.1\r\n" + auth(id, key) +
                       "X-Kroa-Marime: 4000\r\nContent-Length: 4000\r\n\r\n";
    Answer a = run(head + data.substr(0, 1500));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, R"({"stare":"partial","primit":1500})");
    EXPECT_EQ(have(sha).body, R"({"stare":"lipsa","primit":1500})");
    EXPECT_EQ(put(sha, 0, data, 4000).body, R"({"stare":"partial","primit":1500})");  // 409
    Answer done = put(sha, 1500, data.substr(1500), 4000);
    EXPECT_NE(done.body.find(R"("stare":"complet")"), std::string::npos) << done.body;
}

TEST_F(ServerPhoneUpload, FailedFilingKeepsTheStagingFileForAnEmptyRetry) {
    const std::string data = "fisier de pus deoparte";
    const std::string sha = sha256_hex(data);
    setenv("TZ", "UTC", 1);
    tzset();
    const std::string when = "X-Kroa-Data: 1717243200000\r\n";
    // A plain file where the day folder must go makes the filing fail.
    fs::create_directories(inbox);
    std::ofstream(inbox / "2024-06-01") << "x";
    Answer a = put(sha, 0, data, data.size(), when);
    EXPECT_EQ(a.status, 507);
    EXPECT_EQ(a.body.rfind(R"({"eroare":"nu pot muta fisierul: )", 0), 0u) << a.body;
    EXPECT_EQ(slurp(staging(sha)), data);

    fs::remove(inbox / "2024-06-01");
    a = put(sha, data.size(), "", data.size(), when);
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_NE(a.body.find(R"("stare":"complet")"), std::string::npos);
}

TEST_F(ServerPhoneUpload, StagingFolderIsMadeAgainWhenRemoved) {
    const std::string data = "0123456789";
    const std::string sha = sha256_hex(data);
    ASSERT_EQ(put(sha, 0, data.substr(0, 4), 10).body, R"({"stare":"partial","primit":4})");
    fs::remove_all(inbox / ".kroa-partial");
    EXPECT_EQ(put(sha, 4, data.substr(4), 10).body, R"({"stare":"partial","primit":0})");
    EXPECT_TRUE(fs::is_directory(inbox / ".kroa-partial"));

    // A recordings folder that cannot hold the staging folder.
    fs::remove_all(inbox);
    std::ofstream(inbox) << "x";
    Answer a = put(sha, 0, data, 10);
    EXPECT_EQ(a.status, 507);
    EXPECT_EQ(a.body, R"({"eroare":"nu pot scrie in folderul de primire"})");
}

TEST_F(ServerPhoneUpload, UnwritableStagingFileIsReported) {
    const std::string sha(64, 'c');
    fs::create_directories(staging(sha));  // a folder where the file must be
    Answer a = put(sha, 0, "abc", 3);
    EXPECT_EQ(a.status, 507);
    EXPECT_EQ(a.body, R"({"eroare":"nu pot scrie fisierul"})");
}

TEST_F(ServerPhoneUpload, LevelReportReplacesTheDaysLog) {
    auto report = [&](const std::string& json) { return run(request("POST", "/v1/niveluri", json, auth(id, key))); };
    Answer a = report(R"({"zi":"2024-06-01","randuri":"08:00;40;55;3\r\nnu e rand\n 08:01;41;60;0 \n25:00;1;1;1\n08:02;42;61;12"})");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, R"({"randuri":3})");
    const fs::path log = inbox / "2024-06-01" / "niveluri_Bucatarie.csv";
    EXPECT_EQ(slurp(log), "ora;nivel_mediu;nivel_maxim;zecimi_peste_prag\r\n08:00;40;55;3\r\n08:01;41;60;0\r\n"
                          "08:02;42;61;12\r\n");
    // A later report replaces the day's log whole.
    EXPECT_EQ(report(R"({"randuri":"09:00;1;2;3","zi":"2024-06-01"})").body, R"({"randuri":1})");
    EXPECT_EQ(slurp(log), "ora;nivel_mediu;nivel_maxim;zecimi_peste_prag\r\n09:00;1;2;3\r\n");

    struct Case {
        std::string body;
        std::string eroare;
    };
    const std::vector<Case> cases = {
        {R"({"zi":"2024-13-01","randuri":""})", "zi invalida"},
        {R"({"zi":"2024-1-05","randuri":""})", "zi invalida"},
        {R"({"zi":"2024-06-01"})", "json gresit"},
        {R"({"zi":20240601,"randuri":""})", "json gresit"},
        {R"(nu)", "json gresit"},
        {"", "corp lipsa"},
        {R"({"zi":"2024-06-01","randuri":")" + std::string(2'097'152, '1') + R"("})", "corp lipsa"},
    };
    for (const auto& c : cases) {
        Answer r = report(c.body);
        EXPECT_EQ(r.status, 400) << c.body.substr(0, 60);
        EXPECT_EQ(r.body, R"({"eroare":")" + c.eroare + R"("})") << c.body.substr(0, 60);
    }
    // A day folder that cannot be made: the system's text.
    std::ofstream(inbox / "2024-06-02") << "x";
    a = report(R"({"zi":"2024-06-02","randuri":"09:00;1;2;3"})");
    EXPECT_EQ(a.status, 400);
    EXPECT_NE(a.body.find("(os error"), std::string::npos) << a.body;
    // Only accepted phones may report.
    ASSERT_TRUE(set_device_state(*tmp.store, id, DeviceStatus::asteptare));
    EXPECT_EQ(report(R"({"zi":"2024-06-01","randuri":""})").status, 401);
}

TEST_F(ServerPhoneUpload, SameRecordingOverTwoConnectionsIsNeverMixed) {
    auto l = bind_tcp_listener(0);
    ASSERT_TRUE(l);
    const uint16_t port = test_support::local_port(l->get());
    auto srv = server;
    AcceptLoop loop(std::move(*l), [srv](UniqueFd fd, const HeadDone& done) { phone_connection(srv, std::move(fd), done); });

    const std::string data(200'000, 'm');
    const std::string sha = sha256_hex(data);
    const std::string head = "PUT /v1/fisier?sha256=" + sha + "&offset=0 HTTP/1.1\r\n" + auth(id, key) +
                             "X-Kroa-Marime: 200000\r\nContent-Length: 200000\r\n\r\n";
    auto first = test_support::TlsClient::connect(port);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->send(head + data.substr(0, 100'000)));
    for (int i = 0; i < 500 && (!fs::exists(staging(sha)) || fs::file_size(staging(sha)) < 100'000); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(fs::file_size(staging(sha)), 100'000u);

    // The same chunk again on a second connection, while the first is half way.
    std::string second_reply;
    std::thread second([&] { second_reply = test_support::https_exchange(port, head + data); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(fs::file_size(staging(sha)), 100'000u);  // the second one waits
    ASSERT_TRUE(first->send(data.substr(100'000)));
    std::string first_reply = first->read_all();
    second.join();
    EXPECT_NE(first_reply.find(R"("stare":"complet")"), std::string::npos) << first_reply;
    EXPECT_NE(second_reply.find(R"({"stare":"exista"})"), std::string::npos) << second_reply;
    EXPECT_EQ(device(id)->fisiere, 1u);
    loop.stop();
    EXPECT_TRUE(loop.wait_idle(5000));
}

TEST(ServerUploadLocks, OneHolderPerRecordingAndForgottenAfterwards) {
    UploadLocks locks;
    std::atomic<int> inside{0}, most{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&] {
            for (int k = 0; k < 200; ++k) {
                auto held = locks.lock("aaaa");
                int now = ++inside;
                most = std::max(most.load(), now);
                auto other = locks.lock("bbbb" + std::to_string(k % 3));  // other recordings do not wait
                --inside;
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(most.load(), 1);
    auto held = locks.lock("cccc");
    EXPECT_EQ(locks.known(), 1u);  // only the held one is still known
}

}  // namespace
}  // namespace kroa
