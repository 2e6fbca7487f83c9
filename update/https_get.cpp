/*
 * Fetches a file over https with libcurl and hands the body piece by piece to a sink that fills
 * memory, a stream or a file. Both public downloads end in https_get_into, which checks the URL,
 * sets up one curl handle and blocks until the transfer ends. Meanwhile curl calls back into
 * on_header, on_body and on_tick, which share one Transfer; a callback that ends the transfer
 * notes the reason there, and https_get_into turns that note into the error text. split_https_url
 * judges the host both in the caller's URL and in absolute https redirects. temp_folder stands
 * apart and prepares a private folder for downloads.
 */
#include "update/https_get.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <mutex>
#include <ostream>
#include <string_view>
#include <system_error>

namespace vh::update {

namespace fs = std::filesystem;

namespace {

constexpr long connect_timeout_s = 10;
constexpr long low_speed_time_s = 15;  // no byte for this long ends a transfer; there is no total limit
constexpr long max_redirects = 10;
constexpr long buffer_bytes = 256 * 1024;

using Sink = std::function<bool(const std::uint8_t* data, std::size_t size, std::string& error)>;

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// The static local makes curl's global start-up run once, even when several threads arrive
// together. Its outcome is kept, so after a failure later calls return false without trying again.
bool curl_ready() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

#if VH_UPDATE_TEST_TRANSPORT
// Guards `transport`. Readers get a copy made under the lock, so a request already set up is not
// changed by a later set_test_transport.
std::mutex transport_mutex;
TestTransport transport;
#endif

// State of one request, reached by the callbacks through their `user` pointer. `progress` and
// `sink` are borrowed and must outlive curl_easy_perform.
struct Transfer {
    CURL* curl = nullptr;
    const Progress* progress = nullptr;
    const Sink* sink = nullptr;
    // Counts only bytes the sink accepted, so redirect bodies and refused replies do not show in
    // the progress.
    std::uint64_t received = 0;
    std::uint64_t expected = 0;
    long refused_status = 0;  // a reply other than 200 whose body was refused
    std::string refused_redirect;  // why a redirect was not followed
    bool stopped = false;
    bool sink_failed = false;
    std::string sink_error;
};

// Gives 0 when curl cannot tell or no reply has come yet, which the callers treat as "not 200".
long status_of(CURL* curl) {
    long code = 0;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) return 0;
    return code;
}

// curl reports -1 for an unknown length; that becomes 0, the value Progress uses for "not sent".
void take_expected(Transfer& t) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        t.expected = length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

// Any return other than the byte count makes curl abort with a general write error. Each refusal
// therefore records its own cause in Transfer before returning 0.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const long status = status_of(t.curl);
    // The body of a redirect that is being followed is not the file.
    if (status >= 300 && status < 400) return bytes;
    if (status != 200) {
        t.refused_status = status;
        return 0;
    }
    take_expected(t);
    if (!(*t.sink)(reinterpret_cast<const std::uint8_t*>(data), bytes, t.sink_error)) {
        t.sink_failed = true;
        return 0;
    }
    t.received += bytes;
    // An empty std::function throws when called, so a caller's empty Progress is tested for here
    // as well as the pointer.
    if (t.progress && *t.progress && !(*t.progress)(t.received, t.expected)) {
        t.stopped = true;
        return 0;
    }
    return bytes;
}

// Only `text` is lowered, so `head` must be given in lower case or it can never match.
bool starts_with_nocase(std::string_view text, std::string_view head) {
    if (text.size() < head.size()) return false;
    for (std::size_t i = 0; i < head.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != head[i]) return false;
    return true;
}

// A redirect may lead only where a URL we were given may: https, port 443, a plain host. The
// client itself refuses other schemes; the rest is checked here, before it follows.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    // curl passes one header line per call, without a terminating null, so the length has to come
    // from size * count.
    auto& t = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const std::string_view line(data, bytes);
    const long status = status_of(t.curl);
    if (status < 300 || status >= 400 || !starts_with_nocase(line, "location:")) return bytes;
    // 9 is the length of "location:". From "Location: /f\r\n" the trimming below leaves "/f",
    // which is relative and is let through.
    std::string_view value = line.substr(9);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.remove_suffix(1);
    std::string target;
    if (value.substr(0, 2) == "//")
        target = "https:" + std::string(value);
    else if (starts_with_nocase(value, "https://"))
        target = "https://" + std::string(value.substr(8));
    else
        return bytes;  // relative (same server), or another scheme the client refuses itself
    std::string host, path, why;
    if (!split_https_url(target, host, path, why)) {
        // split_https_url leaves `host` filled in when it refuses it, so the reason can be worked
        // out here. A colon counts as a port only without "[" or "@", since IPv6 literals and
        // user:password parts contain colons too.
        t.refused_redirect = host.find(':') != std::string::npos && host.find_first_of("[@") == std::string::npos
                                 ? "redirected to a URL that names a port: " + std::string(value)
                                 : "redirected to a URL with an unusable host name: " + std::string(value);
        return 0;
    }
    return bytes;
}

// Called by the client about once a second even when nothing arrives, so a stop is seen on a
// stalled or slow connection too.
int on_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    // The length is taken only from a 200 reply, so the size of a redirect's body is never
    // reported as the file's size.
    if (status_of(t.curl) == 200) take_expected(t);
    if (t.progress && *t.progress && !(*t.progress)(t.received, t.expected)) {
        t.stopped = true;
        // A non-zero return makes curl abort the transfer; https_get_into then reports "stopped"
        // rather than curl's own code.
        return 1;
    }
    return 0;
}

// Used only when no callback left a reason of its own; codes without a text here fall back to
// curl's wording.
std::string failure_text(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL: return "redirected to a URL that is not https://";
        case CURLE_URL_MALFORMAT: return "malformed URL";
        case CURLE_COULDNT_RESOLVE_PROXY: return "could not resolve the proxy's name";
        case CURLE_COULDNT_RESOLVE_HOST: return "could not resolve the server's name";
        case CURLE_COULDNT_CONNECT: return "could not connect to the server";
        case CURLE_OPERATION_TIMEDOUT: return "timed out";
        case CURLE_SSL_CONNECT_ERROR: return "TLS handshake failed";
        case CURLE_PEER_FAILED_VERIFICATION: return "the server's certificate did not check out";
        case CURLE_SSL_CACERT_BADFILE: return "the system's certificate store could not be read";
        case CURLE_TOO_MANY_REDIRECTS: return "too many redirects";
        case CURLE_GOT_NOTHING: return "the server sent no reply";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return "the connection broke off";
        case CURLE_PARTIAL_FILE: return "the connection closed before the whole file arrived";
        case CURLE_WEIRD_SERVER_REPLY: return "the server's reply was not HTTP";
        case CURLE_OUT_OF_MEMORY: return "out of memory";
        default: return curl_easy_strerror(code);
    }
}

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The body may already have reached the sink in part when this returns false; a caller must not
// use what arrived before a failure.
bool https_get_into(const std::string& url, const Sink& sink, std::string& error, const Progress& progress) {
    std::string host, path;
    if (!split_https_url(url, host, path, error)) return false;
    if (!curl_ready()) {
        error = "the HTTP client could not start";
        return false;
    }
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) {
        error = "the HTTP client could not start";
        return false;
    }
    CURL* c = curl.get();
    // Rebuilt from the parts that were checked, so the host curl is given is the one
    // split_https_url accepted.
    const std::string target = "https://" + host + path;
    Transfer t;
    t.curl = c;
    t.progress = &progress;
    t.sink = &sink;

    // Without these the checks would be gone, so a client that refuses one is not used.
    if (curl_easy_setopt(c, CURLOPT_URL, target.c_str()) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) != CURLE_OK) {
        error = "the HTTP client could not be set up for https";
        return false;
    }
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, max_redirects);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent);
    // Keeps curl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connect_timeout_s);
    // Together with the next line: under 1 byte per second for 15 seconds ends the transfer as
    // "timed out", while a slow but moving download may take as long as it needs.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, low_speed_time_s);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, buffer_bytes);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // Progress calls are off by default; without this on_tick would never run and a stalled
    // transfer could not be stopped by the caller.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_tick);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

    // curl keeps the pointer and does not copy the list, so this owner has to live until
    // curl_easy_perform is done.
    std::unique_ptr<curl_slist, SlistFree> connect_to;
#if VH_UPDATE_TEST_TRANSPORT
    const TestTransport test = test_transport();
    if (!test.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, test.ca_file.c_str());
    for (const std::string& m : test.connect_to) {
        curl_slist* grown = curl_slist_append(connect_to.get(), m.c_str());
        // Appending returns the head of the list, normally the pointer already owned. It is
        // released first because reset would otherwise free the very list being stored. On null
        // the old list is still intact and stays owned.
        if (grown) {
            connect_to.release();
            connect_to.reset(grown);
        }
    }
    if (connect_to) {
        curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get());
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");  // the mapped names are the test's own
    }
#endif

    const CURLcode rc = curl_easy_perform(c);
    // The recorded reasons come before `rc`, because a callback's refusal reaches `rc` only as a
    // general write or abort code. A 404 with a body, for example, gives a write error in `rc` but
    // 404 in refused_status.
    if (t.stopped) {
        error = "stopped";
        return false;
    }
    if (!t.refused_redirect.empty()) {
        error = t.refused_redirect;
        return false;
    }
    if (t.sink_failed) {
        error = t.sink_error;
        return false;
    }
    if (t.refused_status != 0) {
        error = "HTTP status " + std::to_string(t.refused_status);
        return false;
    }
    if (rc != CURLE_OK) {
        error = failure_text(rc);
        return false;
    }
    // A reply without a body never calls on_body, so an empty 404 arrives here with CURLE_OK. An
    // empty 200 passes and succeeds without the sink being called.
    const long status = status_of(c);
    if (status != 200) {
        error = "HTTP status " + std::to_string(status);
        return false;
    }
    error.clear();
    return true;
}

// Explicit ASCII ranges keep the answer independent of the locale, unlike std::isalnum.
bool usable_host_char(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
           ch == '.' || ch == '_';
}

}  // namespace

// On success `error` is left as it was. After a refusal `host` and `path` may still hold the parts
// found, which on_header relies on.
bool split_https_url(const std::string& url, std::string& host, std::string& path, std::string& error) {
    host.clear();
    path.clear();
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size() || url.compare(0, scheme.size(), scheme) != 0) {
        error = "Not an https:// URL: " + url;
        return false;
    }
    const std::size_t slash = url.find('/', scheme.size());
    // The scheme is 8 characters long. With "a.b/c" after it the slash is at 11, so the host is
    // the 3 characters "a.b" and the path "/c"; without a slash the path becomes "/".
    host = url.substr(scheme.size(), slash == std::string::npos ? std::string::npos : slash - scheme.size());
    path = slash == std::string::npos ? "/" : url.substr(slash);
    if (host.empty()) {
        error = "Not an https:// URL: " + url;
        return false;
    }
    // The character check below would refuse a colon as well; testing first gives the clearer
    // message.
    if (host.find(':') != std::string::npos && host.find_first_of("[@") == std::string::npos) {
        error = "The URL names a port; updates come from port 443 only: " + url;
        return false;
    }
    // This also refuses user names ("@"), IPv6 literals ("["), and a "?" or "#" directly after the
    // host. The path is not examined.
    if (!std::all_of(host.begin(), host.end(), usable_host_char)) {
        error = "Not a usable host name in the URL: " + url;
        return false;
    }
    return true;
}

bool https_get(const std::string& url, std::vector<std::uint8_t>* bytes, std::ostream* out, std::string& error,
               const Progress& progress) {
    // Data is appended to `bytes`, which is not cleared first, so earlier contents stay in front.
    // With both pointers null the body is read and dropped.
    const Sink sink = [bytes, out](const std::uint8_t* data, std::size_t size, std::string& err) {
        if (bytes) {
            try {
                bytes->insert(bytes->end(), data, data + size);
            } catch (const std::bad_alloc&) {  // never through the client's C code
                err = "out of memory";
                return false;
            }
        }
        if (out) {
            out->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
            if (!*out) {
                err = "could not write the download";
                return false;
            }
        }
        return true;
    };
    return https_get_into(url, sink, error, progress);
}

bool open_download_file(const std::string& url, const fs::path& file, std::string& error,
                        const Progress& progress) {
    // Opened before the request, so an unusable path fails without any network traffic. O_NOFOLLOW
    // makes the open fail when the last part of the path is a symbolic link.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        error = "Cannot open the download file in the temp folder";
        return false;
    }
    const Sink sink = [fd](const std::uint8_t* data, std::size_t size, std::string& err) {
        std::size_t done = 0;
        // write may take only part of the data: of 100 bytes it may store 60, and the next round
        // offers the remaining 40. An interrupted call is simply repeated.
        while (done < size) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A write of 0 bytes sets no errno, so it is reported as a full disk instead of
                // looping forever.
                err = "could not write the download file: " + system_text(n < 0 ? errno : ENOSPC);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    };
    bool ok = https_get_into(url, sink, error, progress);
    // close runs whatever the outcome, and it can be the first to report a failed write. Its error
    // is used only if the transfer succeeded, so an earlier cause is not overwritten.
    if (::close(fd) != 0 && ok) {
        error = "could not write the download file: " + system_text(errno);
        ok = false;
    }
    return ok;
}

fs::path temp_folder(std::string& error) {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec || base.empty()) {
        error = "no temporary folder: " + (ec ? ec.message() : std::string("none named"));
        return {};
    }
    const fs::path folder = base / ("vanehost-update-" + std::to_string(::geteuid()));
    // An existing name is accepted at this point so the folder can be reused between runs; the
    // check below decides whether it will do.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "could not make " + folder.string() + ": " + system_text(errno);
        return {};
    }
    // Someone else may have made that name first, as a folder or a link of theirs.
    struct stat st {};
    // lstat looks at the name itself, so a link to a folder fails S_ISDIR. The mask 077 covers all
    // group and other bits: 0700 gives 0 and passes, 0750 gives 050 and is refused.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
        error = folder.string() + " is not this user's own private folder";
        return {};
    }
    error.clear();
    return folder;
}

#if VH_UPDATE_TEST_TRANSPORT
void set_test_transport(const TestTransport& t) {
    std::lock_guard lock(transport_mutex);
    transport = t;
}

TestTransport test_transport() {
    std::lock_guard lock(transport_mutex);
    return transport;
}
#endif

}  // namespace vh::update
