// serve_cli.cpp - the serve command: the Redfish service over the log, or one account of it.
#include "cmd/command.hpp"
#include "serve/serve.hpp"

#include <CLI/CLI.hpp>

namespace jrlctl
{

namespace serve_cmd
{
static ServeArgs a;
} // namespace serve_cmd

void serveOptions(CLI::App &c, Invocation &inv)
{
    using namespace serve_cmd;
    c.add_option("--listen", a.listen, "Address to listen on")->capture_default_str();
    c.add_option("--port", a.port, "Port (0 = any free port)")->capture_default_str();
    c.add_option("--cert", a.cert, "TLS certificate file (PEM): serve HTTPS");
    c.add_option("--key", a.key, "TLS private key file (PEM)");
    c.add_flag("--insecure", a.insecure, "Allow plain HTTP on an address other than loopback");
    c.add_option("--accounts", a.accounts,
                 "Accounts file (default: the store's path with .accounts)");
    c.add_option("--port-file", a.portFile, "Write the port to this file once listening");
    c.add_option("--add-user", a.addUser,
                 "Create or change an account, then exit (password from --password-file, "
                 "the terminal or standard input)");
    c.add_option("--role", a.role, "Role of --add-user: ReadOnly or Administrator")
        ->capture_default_str();
    c.add_option("--password-file", a.passwordFile,
                 "File whose first line is the password of --add-user");
    // Making an account of the Redfish service leaves the store alone.
    c.callback([&inv] { inv.noStore = a.addUser.has_value(); });
}

int serveRun(const Invocation &i)
{
    using namespace serve_cmd;
    return cmdServe(a, i.store);
}

} // namespace jrlctl
