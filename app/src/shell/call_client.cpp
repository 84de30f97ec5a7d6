#include "shell/call_client.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/paths.hpp"

namespace kroa {

namespace {

constexpr int kExitUsage = 64;

bool write_out(std::FILE* f, const std::string& data) {
    return std::fwrite(data.data(), 1, data.size(), f) == data.size() && std::fflush(f) == 0;
}

}  // namespace

Result<InstancePaths> locate_instance() {
    auto data = app_data_folder();
    std::string runtime = user_runtime_dir();
    if (runtime.empty()) {
        if (!data) return err(data.error());
        create_private_folders(*data);
        return instance_paths("", *data);
    }
    return instance_paths(runtime, data ? *data : std::string());
}

bool wants_version(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) return true;
    }
    return false;
}

int print_version() {
    std::printf("kroa %s\n", KROA_VERSION);
    return 0;
}

int run_call_client(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: kroa --call NAME [JSON]\n");
        return kExitUsage;
    }
    auto paths = locate_instance();
    if (!paths) {
        std::fprintf(stderr, "kroa: %s\n", paths.error().c_str());
        return 2;
    }
    CallOutcome out = call_running_instance(*paths, argv[2], argc == 4 ? argv[3] : "{}", kInstanceWaitMs);
    switch (out.status) {
        case CallOutcome::Status::NoInstance:
            std::fprintf(stderr, "kroa: no running instance\n");
            return 2;
        case CallOutcome::Status::Failed:
            std::fprintf(stderr, "kroa: %s\n", out.problem.c_str());
            return 1;
        case CallOutcome::Status::Answered: break;
    }
    switch (out.reply.kind) {
        case InstanceReply::Kind::Json: return write_out(stdout, out.reply.data + "\n") ? 0 : 1;
        case InstanceReply::Kind::Bytes: return write_out(stdout, out.reply.data) ? 0 : 1;
        case InstanceReply::Kind::Error: write_out(stderr, out.reply.data + "\n"); return 1;
    }
    return 1;
}

}  // namespace kroa
