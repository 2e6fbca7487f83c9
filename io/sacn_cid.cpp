/*
 * Gives this computer a lasting sACN identity: the stored one is read if its text is valid,
 * otherwise a new one is made and written back. A failed write does not reach the caller, which
 * gets a CID either way; it only shows in the log.
 */
#include "io/sacn_cid.h"

#include <sys/random.h>

#include <cerrno>
#include <fstream>
#include <random>

#include "app/folders.h"
#include "app/log.h"
#include "app/safe_write.h"

namespace vh {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// `cid` is assigned only after all 32 digits have been read, so a refused line leaves it
// unchanged.
bool read_cid_text(std::string_view line, SacnCid& cid) {
  if (line.size() != 32) return false;
  SacnCid out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = hex_value(line[2 * i]);
    const int low = hex_value(line[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // Two digits make one byte: "4a" gives 4 << 4 | 10, which is 74.
    out[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  cid = out;
  return true;
}

SacnCid make_sacn_cid() {
  SacnCid cid{};
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from `got` and retries on EINTR.
  while (got < cid.size()) {
    const ssize_t n = ::getrandom(cid.data() + got, cid.size() - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      std::random_device device;  // no getrandom: the library's own source of the same bytes
      for (std::size_t i = got; i < cid.size(); ++i) cid[i] = static_cast<std::uint8_t>(device());
      break;
    }
  }
  // The version goes in the high half of byte 6 and the variant in the top two bits of byte 8:
  // 0xFF becomes 0x4F and 0xBF.
  cid[6] = static_cast<std::uint8_t>((cid[6] & 0x0F) | 0x40);
  cid[8] = static_cast<std::uint8_t>((cid[8] & 0x3F) | 0x80);
  return cid;
}

SacnCid load_sacn_cid(const std::filesystem::path& settings_folder) {
  const std::filesystem::path file = settings_folder / "sacn-cid.txt";
  if (!settings_folder.empty()) {
    std::ifstream in(file, std::ios::binary);
    // The first line, read no further than a valid one could reach.
    char head[40];
    // A missing file needs no test of its own: nothing is read, the line is empty and
    // read_cid_text refuses it.
    in.read(head, sizeof head);
    const std::string_view read(head, static_cast<std::size_t>(in.gcount()));
    const std::string_view line = read.substr(0, read.find('\n'));
    SacnCid cid{};
    if (read_cid_text(line, cid)) return cid;
  }

  const SacnCid cid = make_sacn_cid();
  const std::string where = path_to_utf8(file);
  const WriteResult written =
      settings_folder.empty() ? WriteResult{} : write_file_safely(file, cid_text(cid) + "\n");
  if (!written.ok)
    Log::get().warn("DMX out", "Could not keep the sACN CID in " + where + "; a new one is used this run.");
  else
    Log::get().info("DMX out", "This computer's sACN CID made and kept in " + where + ".");
  return cid;
}

}  // namespace vh
