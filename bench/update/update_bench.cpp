// The updater's heavy work on a 200 MB package, each against a standard tool on the same
// files in the same run:
//   download from a loopback HTTPS server   against  curl -o (same server, same certificate)
//   BLAKE2b-256 of the file (read whole; streamed) against  b2sum -l 256
//   unpacking a 200 MB tar.gz (time, peak RSS) against tar xzf
// usage: bench_update [rounds] [work folder]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/subprocess.h"
#include "update/archive.h"
#include "update/https_get.h"
#include "update/manifest.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t package_bytes = 200u * 1000 * 1000;
constexpr int package_files = 50;

// The defaults stand for a program that never started, whose code stays -1. Otherwise code is the
// exit status, or 128 when the program did not exit normally.
struct Run {
    double seconds = 0;
    long peak_rss_kb = 0;
    int code = -1;
};

// Starts a program (no shell, output dropped) and waits; the time, and the peak resident size
// of it and everything it waited for. The size counts what the starting process had mapped as
// well, so run_measured starts the program from a small process of its own.
Run run_program(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::vector<std::string> all = {program};
    // Every string has to be in place before the next loop takes pointers to them, since growing
    // the vector could move them. The list then needs its closing null.
    all.insert(all.end(), args.begin(), args.end());
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only descriptor 1 goes to /dev/null, so error messages still reach the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    Run r;
    // Taken before the spawn, so the time includes starting the process as well as its work.
    const auto t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return r;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    // A signal can interrupt the wait before the child ends. Asking again keeps the child from
    // being left unreaped and usage from staying empty.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.peak_rss_kb = usage.ru_maxrss;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return r;
}

// "--measure RESULT PROGRAM ARGS...": forks from this fresh, small process, runs the program,
// and writes "seconds peak_kb exit_code" into RESULT.
int measure_child(int argc, char** argv) {
    std::vector<std::string> args(argv + 4, argv + argc);
    const Run r = run_program(argv[3], args);
    std::ofstream out(argv[2]);
    out << r.seconds << " " << r.peak_rss_kb << " " << r.code << "\n";
    return 0;
}

// Runs self in --measure mode, which runs the program in turn and leaves its figures in the result
// file. What the outer run_program returns is dropped, since it would time the helper process too.
Run run_measured(const std::string& self, const fs::path& result, const std::string& program,
                 const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--measure", result.string(), program};
    all.insert(all.end(), args.begin(), args.end());
    run_program(self, all);
    Run r;
    std::ifstream in(result);
    in >> r.seconds >> r.peak_rss_kb >> r.code;
    return r;
}

int shell(const std::string& script) { return std::system(script.c_str()) == 0 ? 0 : 1; }

// Half random bytes, half text-like runs: a package compresses about as well as a program.
void write_package_file(const fs::path& path, std::size_t bytes, std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::string chunk(1 << 20, '\0');
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Whole chunks are generated, but the last write is cut to size: 4,000,000 bytes take four
    // passes, three of 1,048,576 bytes and one of 854,272.
    for (std::size_t done = 0; done < bytes; done += chunk.size()) {
        for (std::size_t i = 0; i < chunk.size(); i += 8) {
            const std::uint64_t v = gen();
            // Blocks of 4096 bytes alternate: offsets 0 to 4095 are random, 4096 to 8191 repeat
            // the eight-byte text, and so on through the chunk.
            if ((i / 4096) % 2 == 0)
                std::memcpy(chunk.data() + i, &v, 8);
            else
                std::memcpy(chunk.data() + i, "section ", 8);
        }
        out.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), bytes - done)));
    }
}

double mb_per_s(std::size_t bytes, double seconds) { return static_cast<double>(bytes) / 1e6 / seconds; }

// Runs in a process of its own, so that its peak memory is that of unpacking, without the buffers
// main filled while hashing.
int unpack_child(const char* archive, const char* target) {
    const vh::update::UnpackResult r = vh::update::unpack_tar_gz(archive, target, true);
    if (!r.ok) std::fprintf(stderr, "unpack failed: %s\n", r.error.c_str());
    return r.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Both helper modes must return before the work folder is cleared below, or a child would
    // delete the archive its parent asked it to unpack.
    if (argc == 4 && std::strcmp(argv[1], "--unpack") == 0) return unpack_child(argv[2], argv[3]);
    if (argc >= 4 && std::strcmp(argv[1], "--measure") == 0) return measure_child(argc, argv);

    // Text that is no number reads as 0 and is raised to one round, so the loops below run at
    // least once.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    fs::path work = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "vh-update-bench";
    // Deletes whatever the folder holds, and a completed run deletes it again at the end, so a
    // folder passed as an argument must hold nothing worth keeping.
    fs::remove_all(work);
    fs::create_directories(work);
    // The helper modes start this same binary. argv[0] may be a relative path or a bare name,
    // while this link gives the full path.
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    // ---- the files ----
    const fs::path blob = work / "www/package.bin";
    fs::create_directories(blob.parent_path());
    write_package_file(blob, package_bytes, 1);
    const fs::path tree = work / "tree/vanehost-0.1.9";
    fs::create_directories(tree);
    // The file count must divide package_bytes evenly: 200,000,000 / 50 gives 4,000,000 bytes
    // each, while a remainder would be dropped and leave the tree smaller than the size printed.
    // The seeds 100 to 149 give each file different random bytes.
    for (int i = 0; i < package_files; ++i)
        write_package_file(tree / ("part-" + std::to_string(i)), package_bytes / package_files, 100 + i);
    const fs::path archive = work / "package.tar.gz";
    if (shell("tar czf '" + archive.string() + "' -C '" + (work / "tree").string() + "' vanehost-0.1.9") != 0) {
        std::fprintf(stderr, "tar czf failed\n");
        return 1;
    }

    std::printf("updater back end on a %zu MB package, best of %d rounds\n", package_bytes / 1000000, rounds);

    // ---- BLAKE2b-256 ----
    double best_hash = 1e9, best_stream = 1e9, best_b2sum = 1e9;
    std::string ours_digest, streamed_digest, their_digest;
    for (int r = 0; r < rounds; ++r) {
        // Reading is inside the timed span because b2sum has to read the file as well.
        auto t0 = Clock::now();
        std::vector<std::uint8_t> bytes;
        vh::update::read_file_bytes(blob, bytes);
        ours_digest = vh::update::blake2b_256_hex(bytes);
        best_hash = std::min(best_hash, std::chrono::duration<double>(Clock::now() - t0).count());
        bytes = {};
        t0 = Clock::now();
        vh::update::blake2b_256_hex_of_file(blob, streamed_digest);
        best_stream = std::min(best_stream, std::chrono::duration<double>(Clock::now() - t0).count());
        std::string out, error;
        int code = 0;
        t0 = Clock::now();
        vh::run_and_capture(vh::find_on_path("b2sum"), {"-l", "256", blob.string()}, out, code, error);
        best_b2sum = std::min(best_b2sum, std::chrono::duration<double>(Clock::now() - t0).count());
        // 256 bits print as 64 hex digits, which b2sum follows with the file name. If nothing was
        // captured, this gives an empty string rather than an exception.
        their_digest = out.substr(0, 64);
    }
    std::printf("BLAKE2b-256 of the file\n");
    std::printf("  ours, read whole then hashed  %7.3f s  %7.1f MB/s\n", best_hash, mb_per_s(package_bytes, best_hash));
    std::printf("  ours, streamed in 1 MiB       %7.3f s  %7.1f MB/s\n", best_stream,
                mb_per_s(package_bytes, best_stream));
    std::printf("  b2sum -l 256                  %7.3f s  %7.1f MB/s\n", best_b2sum,
                mb_per_s(package_bytes, best_b2sum));
    // Below 1, ours is faster: 0.30 s against 0.40 s prints 0.75. The digests compared are those
    // of the last round.
    std::printf("  ratio to b2sum: whole %.2f, streamed %.2f (time ours / theirs)%s\n", best_hash / best_b2sum,
                best_stream / best_b2sum,
                ours_digest == their_digest && streamed_digest == their_digest ? "" : "  DIGESTS DIFFER");

    // ---- unpacking ----
    Run best_ours{1e9, 0, 0}, best_tar{1e9, 0, 0};
    const fs::path out_ours = work / "out-ours", out_tar = work / "out-tar";
    for (int r = 0; r < rounds; ++r) {
        fs::remove_all(out_ours);
        fs::create_directories(out_ours);
        // Both sides use run.txt in turn, and each result is read back before the next one
        // overwrites it.
        const Run a = run_measured(self, work / "run.txt", self, {"--unpack", archive.string(), out_ours.string()});
        fs::remove_all(out_tar);
        fs::create_directories(out_tar);
        const Run b = run_measured(self, work / "run.txt", "tar", {"xzf", archive.string(), "-C", out_tar.string()});
        if (a.code != 0 || b.code != 0) {
            std::fprintf(stderr, "unpacking failed (ours %d, tar %d)\n", a.code, b.code);
            return 1;
        }
        // The whole Run is taken, so the peak memory printed belongs to the fastest round, which
        // need not be the round with the lowest peak.
        if (a.seconds < best_ours.seconds) best_ours = a;
        if (b.seconds < best_tar.seconds) best_tar = b;
    }
    const std::uintmax_t archive_size = fs::file_size(archive);
    std::printf("unpacking a %.1f MB tar.gz of %d files (%zu MB unpacked)\n", static_cast<double>(archive_size) / 1e6,
                package_files, package_bytes / 1000000);
    std::printf("  ours     %7.3f s  peak RSS %7.1f MB\n", best_ours.seconds, best_ours.peak_rss_kb / 1024.0);
    std::printf("  tar xzf  %7.3f s  peak RSS %7.1f MB\n", best_tar.seconds, best_tar.peak_rss_kb / 1024.0);
    std::printf("  ratio to tar xzf: time %.2f, peak RSS %.1f\n", best_ours.seconds / best_tar.seconds,
                static_cast<double>(best_ours.peak_rss_kb) / static_cast<double>(std::max(1L, best_tar.peak_rss_kb)));

    // ---- download ----
    const fs::path certs = work / "certs";
    fs::create_directories(certs);
    const std::string c = "cd '" + certs.string() + "' && ";
    // Makes a throwaway authority, then a server certificate signed by it. The subjectAltName must
    // match the host in the url below, because clients check that name. The && chain stops at the
    // first step that fails.
    if (shell(c + "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key "
                  "-out ca.crt -days 2 -subj '/CN=bench CA' -addext basicConstraints=critical,CA:TRUE "
                  "-addext keyUsage=critical,keyCertSign >/dev/null 2>&1 && "
                  "printf 'subjectAltName=DNS:updates.vanehost.test\\nextendedKeyUsage=serverAuth\\n' > ext && "
                  "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout s.key -out s.csr "
                  "-subj /CN=updates.vanehost.test >/dev/null 2>&1 && "
                  "openssl x509 -req -in s.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -out s.crt "
                  "-extfile ext >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "openssl could not make the certificates\n");
        return 1;
    }
    vh::Subprocess server;
    std::string error, line;
    const std::string script = std::string(VH_SOURCE_DIR) + "/tests/update/https_server.py";
    // The first line the script prints is taken as its port, so read_line also holds the downloads
    // back until the server has reported. It is tried only after a successful start.
    if (!server.start("/usr/bin/python3",
                      {script, (work / "www").string(), (certs / "s.crt").string() + ":" + (certs / "s.key").string()},
                      error) ||
        !server.read_line(line)) {
        std::fprintf(stderr, "the HTTPS server did not start: %s\n", error.c_str());
        return 1;
    }
    const std::string port = line;
    vh::update::TestTransport t;
    t.ca_file = (certs / "ca.crt").string();
    // Written in the form of curl's --connect-to: the URL keeps the name in the certificate while
    // the connection goes to loopback. If the server reports 40123, a request for port 443 goes to
    // 40123.
    t.connect_to = {"updates.vanehost.test:443:127.0.0.1:" + port};
    vh::update::set_test_transport(t);
    const std::string url = "https://updates.vanehost.test/package.bin";
    double best_get = 1e9, best_curl = 1e9;
    bool sizes_ok = true;
    for (int r = 0; r < rounds; ++r) {
        const fs::path ours = work / "download-ours", theirs = work / "download-curl";
        auto t0 = Clock::now();
        const bool ok = vh::update::open_download_file(url, ours, error, nullptr);
        best_get = std::min(best_get, std::chrono::duration<double>(Clock::now() - t0).count());
        // Gets the same authority and redirection as our download. Its time includes starting
        // curl, while ours runs inside this process.
        const Run curl = run_program("curl", {"-sS", "-o", theirs.string(), "--cacert", t.ca_file, "--connect-to",
                                              t.connect_to[0], url});
        best_curl = std::min(best_curl, curl.seconds);
        // One bad round clears the flag for good. file_size throws for a missing file, so it is
        // asked only after both transfers report success.
        sizes_ok = sizes_ok && ok && curl.code == 0 && fs::file_size(ours) == package_bytes &&
                   fs::file_size(theirs) == package_bytes;
        if (!ok) std::fprintf(stderr, "download failed: %s\n", error.c_str());
    }
    server.kill();
    server.wait();
    std::printf("download over HTTPS from a loopback python server\n");
    std::printf("  ours     %7.3f s  %7.1f MB/s\n", best_get, mb_per_s(package_bytes, best_get));
    std::printf("  curl -o  %7.3f s  %7.1f MB/s\n", best_curl, mb_per_s(package_bytes, best_curl));
    std::printf("  ratio to curl %.2f (time ours / theirs)%s\n", best_get / best_curl,
                sizes_ok ? "" : "  SIZES DIFFER OR A TRANSFER FAILED");

    fs::remove_all(work);
    return 0;
}
