// serve.hpp - `jrlctl serve`: the event log and the SEL over Redfish (LogService, Entries,
// ClearLog, sessions) and a web page at "/", from the store jrlctl works on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace jrlctl
{

struct ServeArgs {
    std::string listen = "127.0.0.1";
    uint16_t port = 8080;  // 0 picks a free port (see portFile)
    std::string cert, key; // both set: HTTPS
    bool insecure = false; // allow plain HTTP on an address other than loopback
    std::string accounts;  // default: the store's path with ".accounts"
    std::string portFile;  // written with the port once listening
    // --add-user: create or change an account and exit.
    std::optional<std::string> addUser;
    std::string role = "ReadOnly";
    std::optional<std::string> passwordFile;
};

// store: the store's path, which names the default accounts file.
int cmdServe(const ServeArgs &a, const std::string &store);

// The web page's files, built into jrlctl.
struct WebAsset {
    const char *path;
    const char *contentType;
    std::string_view body;
};
const WebAsset *findWebAsset(const std::string &path);

} // namespace jrlctl
