/*
 * These helpers give the updater tests real peers: scratch folders, outside programs run as
 * children, an Ed25519 key made by openssl, and a TLS server on loopback. Most of the work funnels
 * through run_tool, which the shell, python and signing helpers call. The server's constructor
 * first tries to enter a private network, then makes a CA and two certificates, starts the python
 * server, reads its two ports and points the process-wide test transport at them. Its destructor
 * clears that transport again, so one server at a time should be alive.
 */
#include "update_support.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "app/subprocess.h"
#include "update/https_get.h"

namespace vh::test {

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp writes the chosen name over the six X's in place, so pattern holds the real folder
    // name afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("could not make a temporary folder " + pattern);
    // Resolving links here keeps later path comparisons true where the temporary folder is itself
    // reached through a link.
    path = fs::canonical(pattern);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of a destructor.
    fs::remove_all(path, ec);
}

std::string read_text(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, so callers that must tell the two
    // apart check for existence themselves.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    const std::string s = read_text(path);
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    write_bytes(path, std::string(bytes.begin(), bytes.end()));
}

int run_tool(const std::string& program, const std::vector<std::string>& args, std::string* output) {
    std::string out, error;
    int code = -1;
    // A bare name such as "openssl" is looked up on PATH; anything with a slash is used as given.
    const fs::path full = program.find('/') == std::string::npos ? find_on_path(program) : fs::path(program);
    if (full.empty() || !run_and_capture(full, args, out, code, error)) {
        // A program that could not be run fails the current test and gives -1. A program that ran
        // and failed only gives its exit code, which the caller judges.
        ADD_FAILURE() << "could not run " << program << ": " << error;
        return -1;
    }
    if (output) *output = out;
    return code;
}

int run_shell(const fs::path& folder, const std::string& script, std::string* output) {
    // With sh -c the first argument after the script becomes $0. Passing the folder that way,
    // quoted, keeps spaces or quotes in its name from being read as shell text.
    return run_tool("/bin/sh", {"-c", "cd \"$0\" && " + script, folder.string()}, output);
}

int run_python(const fs::path& folder, const std::string& script, std::string* output) {
    return run_tool("/usr/bin/python3", {"-c", "import os, sys; os.chdir(sys.argv[1])\n" + script, folder.string()},
                    output);
}

std::vector<std::string> tree(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().lexically_relative(folder).string();
        // A link to a folder gets no slash, because is_directory follows links. A folder a holding
        // a file b gives "a/" and "a/b".
        if (it->is_directory(ec) && !it->is_symlink(ec)) name += "/";
        out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

SigningKey::SigningKey(const fs::path& folder) : key_file_(folder / "signing.pem") {
    std::string out;
    if (run_tool("openssl", {"genpkey", "-algorithm", "ed25519", "-out", key_file_.string()}, &out) != 0)
        throw std::runtime_error("openssl genpkey failed: " + out);
    const fs::path der = folder / "signing.pub.der";
    if (run_tool("openssl", {"pkey", "-in", key_file_.string(), "-pubout", "-outform", "DER", "-out", der.string()},
                 &out) != 0)
        throw std::runtime_error("openssl pkey failed: " + out);
    const std::vector<std::uint8_t> bytes = read_bytes(der);
    if (bytes.size() < 32) throw std::runtime_error("short public key");
    // An Ed25519 public key in DER is 44 bytes, a 12-byte header and then the 32 key bytes copied
    // here.
    std::copy(bytes.end() - 32, bytes.end(), public_key_.begin());  // the raw key ends the DER form
}

std::vector<std::uint8_t> SigningKey::sign(const fs::path& file) const {
    const fs::path sig = file.string() + ".sig.tmp";
    std::string out;
    // Ed25519 signs the message itself, not a digest made beforehand, hence -rawin. The signature
    // goes through a temporary file that is removed once read.
    if (run_tool("openssl",
                 {"pkeyutl", "-sign", "-rawin", "-inkey", key_file_.string(), "-in", file.string(), "-out",
                  sig.string()},
                 &out) != 0)
        throw std::runtime_error("openssl pkeyutl failed: " + out);
    std::vector<std::uint8_t> bytes = read_bytes(sig);
    fs::remove(sig);
    return bytes;
}

void SigningKey::sign_beside(const fs::path& file) const { write_bytes(file.string() + ".sig", sign(file)); }

namespace {

// A network of the process's own with only loopback in it, so the test server is out of
// everyone's way and nothing can leave. Taken once; threads and children made later share it.
bool private_network() {
    // The static keeps the first answer, failure included. Where unshare is not permitted this
    // stays false and the server uses the ordinary loopback.
    static const bool entered = [] {
        if (::unshare(CLONE_NEWNET) != 0) return false;
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0) return false;
        // Loopback starts down in a new network namespace. Its flags are read first so that
        // setting IFF_UP keeps the others.
        ifreq ifr{};
        std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
        bool up = ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
        up = up && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
        ::close(s);
        return up;
    }();
    return entered;
}

void make_certificate(const fs::path& dir, const std::string& name, const std::string& host) {
    // The extensions come from a file because x509 -req does not copy them from the request by
    // default. Clients match the host against subjectAltName. ca.crt and ca.key must already be in
    // dir.
    write_bytes(dir / (name + ".ext"), "subjectAltName=DNS:" + host +
                                           "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    const std::string script =
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + name + ".key -out " + name +
        ".csr -subj /CN=" + host + " && openssl x509 -req -in " + name + ".csr -CA ca.crt -CAkey ca.key " +
        "-CAcreateserial -days 2 -out " + name + ".crt -extfile " + name + ".ext";
    std::string out;
    if (run_shell(dir, script + " 2>&1", &out) != 0) throw std::runtime_error("certificate for " + host + ": " + out);
}

}  // namespace

struct LoopbackServer::Impl {
    // Declared before the server, so the folder with its certificates is removed only after the
    // server object is gone.
    TempDir certs{"vh-update-certs"};
    Subprocess server;
};

LoopbackServer::LoopbackServer(const fs::path& root, const update::PublicKey& key) : impl_(std::make_unique<Impl>()) {
    // This must come before the server starts, since a child inherits the network namespace its
    // parent has at that moment.
    private_network_ = private_network();
    const fs::path& dir = impl_->certs.path;
    std::string out;
    if (run_shell(dir,
                  "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key "
                  "-out ca.crt -days 2 -subj '/CN=Cuevane test CA' "
                  "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>&1",
                  &out) != 0)
        throw std::runtime_error("test CA: " + out);
    make_certificate(dir, "server", host);
    make_certificate(dir, "other", "other.vanehost.test");
    ca_file_ = dir / "ca.crt";

    std::string error;
    const fs::path script = fs::path(VH_SOURCE_DIR) / "tests/update/https_server.py";
    if (!impl_->server.start("/usr/bin/python3",
                             {script.string(), root.string(), (dir / "server.crt").string() + ":" +
                                                                  (dir / "server.key").string(),
                              (dir / "other.crt").string() + ":" + (dir / "other.key").string()},
                             error))
        throw std::runtime_error("the test server did not start: " + error);
    std::string line;
    // The line with the two ports, such as "40123 40124", also tells that the server is up. Text
    // that is not a number leaves a port at 0 and is refused below.
    if (!impl_->server.read_line(line)) throw std::runtime_error("the test server printed no ports");
    std::istringstream ports(line);
    int other = 0;
    ports >> port_ >> other;
    if (port_ <= 0 || other <= 0) throw std::runtime_error("the test server said: " + line);

    update::TestTransport t;
    t.ca_file = ca_file_.string();
    // In curl's form, a request for the first host and port goes to the second pair. URLs keep the
    // plain host name and port 443, so certificate names are checked as usual while the connection
    // goes to loopback.
    t.connect_to = {std::string(host) + ":443:127.0.0.1:" + std::to_string(port_),
                    std::string(wrong_name_host) + ":443:127.0.0.1:" + std::to_string(other)};
    t.host = host;
    t.public_key = key;
    update::set_test_transport(t);
}

LoopbackServer::~LoopbackServer() {
    // The transport is cleared before the server goes, and wait then reaps the killed child.
    update::set_test_transport({});
    impl_->server.kill();
    impl_->server.wait();
}

std::string LoopbackServer::connect_to() const {
    return std::string(host) + ":443:127.0.0.1:" + std::to_string(port_);
}

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    // The mask drops the file type and keeps the permission, set-id and sticky bits, so a regular
    // file with st_mode 0100755 gives 0755.
    return st.st_mode & 07777;
}

}  // namespace vh::test
