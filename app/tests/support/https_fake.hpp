// A loopback HTTPS server for tests of Kroa's HTTP client: a CA of its own (written as a PEM
// file the client is pointed at) and a certificate for 127.0.0.1 and localhost signed by it.
// It answers from a table of paths (or of "METHOD path" for one method only) and remembers
// every request: method, target, headers and body.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kroa::test_support {

struct FakeReply {
    int status = 200;
    std::string body;
    std::string location;  // sent as Location when not empty
};

struct FakeRequest {
    std::string method;
    std::string target;                         // path and query
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

class HttpsFake {
public:
    explicit HttpsFake(const std::filesystem::path& folder) {
        // A client that hangs up mid-answer (a size cap) must not end the test process.
        std::signal(SIGPIPE, SIG_IGN);
        ca_key_ = new_key();
        ca_ = new_cert(ca_key_, nullptr, nullptr, "Kroa test CA", true);
        key_ = new_key();
        cert_ = new_cert(key_, ca_, ca_key_, "127.0.0.1", false);
        ca_file_ = (folder / "test-ca.pem").string();
        std::FILE* f = std::fopen(ca_file_.c_str(), "w");
        if (f == nullptr || PEM_write_X509(f, ca_) != 1) std::abort();
        std::fclose(f);

        ctx_ = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate(ctx_, cert_) != 1 || SSL_CTX_use_PrivateKey(ctx_, key_) != 1) std::abort();

        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 16) != 0)
            std::abort();
        socklen_t len = sizeof a;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (::pipe2(wake_, O_CLOEXEC) != 0) std::abort();
        thread_ = std::thread([this] { serve(); });
    }
    ~HttpsFake() {
        (void)!::write(wake_[1], "x", 1);
        thread_.join();
        ::close(wake_[0]);
        ::close(wake_[1]);
        ::close(listen_fd_);
        SSL_CTX_free(ctx_);
        X509_free(cert_);
        X509_free(ca_);
        EVP_PKEY_free(key_);
        EVP_PKEY_free(ca_key_);
    }
    HttpsFake(const HttpsFake&) = delete;
    HttpsFake& operator=(const HttpsFake&) = delete;

    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    const std::string& ca_file() const { return ca_file_; }

    void set(const std::string& path, FakeReply reply) {
        std::lock_guard<std::mutex> l(mu_);
        routes_[path] = std::move(reply);
    }
    void remove(const std::string& path) {
        std::lock_guard<std::mutex> l(mu_);
        routes_.erase(path);
    }
    // "GET /path" of every request so far, in order.
    std::vector<std::string> requests() const {
        std::lock_guard<std::mutex> l(mu_);
        return requests_;
    }
    std::vector<std::string> user_agents() const {
        std::lock_guard<std::mutex> l(mu_);
        return agents_;
    }
    std::vector<FakeRequest> calls() const {
        std::lock_guard<std::mutex> l(mu_);
        return calls_;
    }

private:
    static EVP_PKEY* new_key() {
        EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        if (k == nullptr) std::abort();
        return k;
    }

    static void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
        X509V3_CTX v3;
        X509V3_set_ctx(&v3, issuer != nullptr ? issuer : cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
        if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) std::abort();
        X509_EXTENSION_free(ext);
    }

    static X509* new_cert(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, const char* cn, bool ca) {
        X509* c = X509_new();
        X509_set_version(c, 2);
        static long serial = 1;
        ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
        X509_gmtime_adj(X509_getm_notBefore(c), -3600);
        X509_gmtime_adj(X509_getm_notAfter(c), 3600L * 24 * 30);
        X509_set_pubkey(c, key);
        X509_NAME* name = X509_get_subject_name(c);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
        X509_set_issuer_name(c, issuer != nullptr ? X509_get_subject_name(issuer) : name);
        add_ext(c, issuer, NID_subject_key_identifier, "hash");
        if (ca) {
            add_ext(c, issuer, NID_basic_constraints, "critical,CA:TRUE");
            add_ext(c, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
        } else {
            add_ext(c, issuer, NID_authority_key_identifier, "keyid:always");
            add_ext(c, issuer, NID_basic_constraints, "critical,CA:FALSE");
            add_ext(c, issuer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
            add_ext(c, issuer, NID_ext_key_usage, "serverAuth");
        }
        if (X509_sign(c, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) == 0) std::abort();
        return c;
    }

    static const char* reason(int status) {
        switch (status) {
            case 200: return "OK";
            case 202: return "Accepted";
            case 302: return "Found";
            case 400: return "Bad Request";
            case 403: return "Forbidden";
            case 502: return "Bad Gateway";
            case 404: return "Not Found";
            default: return "Other";
        }
    }

    void serve() {
        for (;;) {
            pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) continue;
            if (p[1].revents != 0) return;
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) answer(fd);
        }
    }

    void answer(int fd) {
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        std::string head;
        if (SSL_accept(ssl) == 1) {
            char buf[4096];
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
                int n = SSL_read(ssl, buf, sizeof buf);
                if (n <= 0) break;
                head.append(buf, static_cast<std::size_t>(n));
            }
            // The body, as long as the head announces.
            std::size_t end = head.find("\r\n\r\n");
            std::size_t want = end == std::string::npos ? 0 : end + 4 + content_length(head.substr(0, end + 2));
            while (end != std::string::npos && head.size() < want && head.size() < (1u << 20)) {
                int n = SSL_read(ssl, buf, sizeof buf);
                if (n <= 0) break;
                head.append(buf, static_cast<std::size_t>(n));
            }
        }
        if (head.find("\r\n\r\n") != std::string::npos) reply(ssl, head);
        SSL_shutdown(ssl);
        SSL_free(ssl);
        ::close(fd);
    }

    static std::map<std::string, std::string> header_map(const std::string& head) {
        std::map<std::string, std::string> out;
        std::size_t pos = head.find("\r\n");
        while (pos != std::string::npos && pos + 2 < head.size()) {
            std::size_t next = head.find("\r\n", pos + 2);
            std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
            std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                std::size_t v = line.find_first_not_of(' ', colon + 1);
                out[name] = v == std::string::npos ? "" : line.substr(v);
            }
            pos = next;
        }
        return out;
    }

    static std::size_t content_length(const std::string& head) {
        auto h = header_map(head);
        auto it = h.find("content-length");
        return it == h.end() ? 0 : static_cast<std::size_t>(std::strtoull(it->second.c_str(), nullptr, 10));
    }

    void reply(SSL* ssl, const std::string& head) {
        std::string line = head.substr(0, head.find("\r\n"));
        std::string method = line.substr(0, line.find(' '));
        std::string path = line.substr(line.find(' ') + 1);
        path = path.substr(0, path.find(' '));
        const std::size_t end = head.find("\r\n\r\n");
        FakeRequest call{method, path, header_map(head.substr(0, end + 2)), head.substr(end + 4)};
        std::string agent;
        std::size_t ua = head.find("\r\nUser-Agent: ");
        if (ua != std::string::npos) agent = head.substr(ua + 14, head.find("\r\n", ua + 2) - ua - 14);
        FakeReply r{404, "absent", ""};
        {
            std::lock_guard<std::mutex> l(mu_);
            requests_.push_back(method + " " + path);
            agents_.push_back(agent);
            calls_.push_back(std::move(call));
            auto it = routes_.find(method + " " + path);
            if (it == routes_.end()) it = routes_.find(path);
            if (it != routes_.end()) r = it->second;
        }
        std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) +
                          "\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n";
        if (!r.location.empty()) out += "Location: " + r.location + "\r\n";
        out += "\r\n";
        out += r.body;
        std::size_t done = 0;
        while (done < out.size()) {
            int n = SSL_write(ssl, out.data() + done, static_cast<int>(std::min<std::size_t>(out.size() - done, 1 << 20)));
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    EVP_PKEY* ca_key_ = nullptr;
    X509* ca_ = nullptr;
    EVP_PKEY* key_ = nullptr;
    X509* cert_ = nullptr;
    SSL_CTX* ctx_ = nullptr;
    std::string ca_file_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread thread_;
    mutable std::mutex mu_;
    std::map<std::string, FakeReply> routes_;
    std::vector<std::string> requests_;
    std::vector<std::string> agents_;
    std::vector<FakeRequest> calls_;
};

}  // namespace kroa::test_support
