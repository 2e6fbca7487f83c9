#pragma once
// Where updates come from: the update server's host and the key its lists are signed with,
// both fixed when the program is built (empty in a build made without them: no updates).

#include <string>

#include "update/manifest.h"

namespace vh::update {

struct ListUrls {
    std::string list;
    std::string signature;
};

// The host name of the update server; empty when this build names none.
std::string update_host();
// The key lists must be signed with; false when this build holds none (nothing then verifies).
bool update_public_key(PublicKey& key);

// The published list and the test-release list on the update server, with their signatures.
ListUrls published_list_urls();
ListUrls test_list_urls();

}  // namespace vh::update
