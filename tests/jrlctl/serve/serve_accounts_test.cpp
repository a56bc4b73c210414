// The AccountService's rules without a server: the bodies it takes, the login brake under its
// settings, and the accounts file as Accounts::edit leaves it.
#include "serve/serve_accounts.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace jrlctl::serve;

namespace
{

// Runs each body through the parser for creation or for change, as the create flag says. A case
// with an empty fault must parse; the others must be refused with exactly that message.
TEST(AccountBodies, NewAccountsAndChanges)
{
    const LoginPolicy p; // passwords of 8 to 128 characters
    struct Case {
        const char *name;
        const char *body;
        bool create; // else a PATCH
        std::optional<Msg> fault;
    } const kCases[] = {
        {"whole", R"({"UserName":"op","Password":"12345678","RoleId":"Operator"})", true, {}},
        {"role left out", R"({"UserName":"op","Password":"12345678"})", true, {}},
        {"with its types",
         R"({"UserName":"op","Password":"12345678","AccountTypes":["Redfish"]})",
         true,
         {}},
        {"no password", R"({"UserName":"op"})", true, Msg::PropertyInvalid},
        {"password too short", R"({"UserName":"op","Password":"1234567"})", true,
         Msg::PasswordRejected},
        {"password with NUL", R"({"UserName":"op","Password":"1234\u00005678"})", true,
         Msg::PasswordRejected},
        {"bad name", R"({"UserName":"a:b","Password":"12345678"})", true, Msg::PropertyInvalid},
        {"unknown role", R"({"UserName":"op","Password":"12345678","RoleId":"Root"})", true,
         Msg::PropertyInvalid},
        {"unknown property", R"({"UserName":"op","Password":"12345678","Locked":true})", true,
         Msg::PropertyInvalid},
        {"not an object", R"(["op"])", true, Msg::PropertyInvalid},
        {"password", R"({"Password":"abcdefgh"})", false, {}},
        {"role and state", R"({"RoleId":"ReadOnly","Enabled":false})", false, {}},
        {"nothing", R"({})", false, Msg::PropertyInvalid},
        {"a rename", R"({"UserName":"other"})", false, Msg::PropertyInvalid},
        {"state as text", R"({"Enabled":"no"})", false, Msg::PropertyInvalid},
        {"short password", R"({"Password":"short"})", false, Msg::PasswordRejected},
        {"not JSON", "Password=abcdefgh", false, Msg::PropertyInvalid},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // Starts at a message that no case expects, so a parser that refuses a body without
        // setting the fault fails the comparison below.
        BodyFault fault{Msg::MalformedRequest, ""};
        const bool ok = c.create ? parseNewAccount(c.body, p, fault).has_value()
                                 : parseAccountChange(c.body, p, fault).has_value();
        // An empty optional means no fault is expected, so !c.fault is the expected success.
        EXPECT_EQ(ok, !c.fault);
        if (c.fault) {
            EXPECT_EQ(fault.msg, *c.fault);
            // The detail is sent to the client: it never holds the password.
            EXPECT_EQ(fault.detail.find("1234567"), std::string::npos) << fault.detail;
            // The closing quote belongs to the search because a detail may well use the plain word
            // "short" about a password's length; only the quoted value would give the password
            // away.
            EXPECT_EQ(fault.detail.find("short\""), std::string::npos) << fault.detail;
        }
    }
    BodyFault fault;
    // A role left out becomes ReadOnly, the least a new account can be given here, while an
    // Enabled sent at creation is honoured.
    auto made =
        parseNewAccount(R"({"UserName":"op","Password":"12345678","Enabled":false})", p, fault);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->role, Role::ReadOnly);
    EXPECT_FALSE(made->enabled);
}

// Each body is laid over a default LoginPolicy and the result is judged as a whole. A reset time
// of 61 alone is therefore refused against the default duration, and a duration of 10 alone
// against the default reset time, while 30 and 30 sent together pass because equal values are
// allowed. An empty change is refused too.
TEST(AccountBodies, SettingsKeepTheirOrder)
{
    struct Case {
        const char *body;
        bool ok;
    } const kCases[] = {
        {R"({"MinPasswordLength":12})", true},
        {R"({"AccountLockoutThreshold":3,"AccountLockoutDuration":120})", true},
        {R"({"AccountLockoutDuration":30,"AccountLockoutCounterResetAfter":30})", true},
        // The count is forgotten no later than the longest wait ends.
        {R"({"AccountLockoutCounterResetAfter":61})", false},
        {R"({"AccountLockoutDuration":10})", false},
        {R"({"MinPasswordLength":0})", false},
        {R"({"MinPasswordLength":-3})", false},
        {R"({"MinPasswordLength":"12"})", false},
        {R"({"MaxPasswordLength":64})", false},
        {R"({})", false},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.body);
        BodyFault fault;
        EXPECT_EQ(parsePolicyChange(c.body, LoginPolicy{}, fault).has_value(), c.ok)
            << fault.detail;
    }
    BodyFault fault;
    // Both fields of one body must arrive in the policy, and the threshold must come out again as
    // a number in the JSON built from it.
    auto p = parsePolicyChange(R"({"MinPasswordLength":12,"AccountLockoutThreshold":3})",
                               LoginPolicy{}, fault);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->minPasswordLength, 12u);
    EXPECT_EQ(p->threshold, 3u);
    EXPECT_EQ(accountServiceJson(*p)["AccountLockoutThreshold"], 3);
}

// Works in real time: the one-second settings keep the sleeps short, and each sleep of 1100 ms
// lies just beyond both the longest wait and the time after which failures are forgotten.
TEST(LoginBrakeSettings, ThresholdAndForgetting)
{
    LoginBrake brake;
    LoginPolicy p;
    p.threshold = 2;
    // With the longest wait at one second, the first braked answer can be compared with exactly 1.
    p.longestWait = std::chrono::seconds(1);
    p.forgetAfter = std::chrono::seconds(1);
    brake.setPolicy(p);
    brake.failed("a");
    EXPECT_EQ(brake.waitFor("a"), 0);
    brake.failed("a");
    EXPECT_EQ(brake.waitFor("a"), 1) << "the threshold's failure starts the brake";
    EXPECT_EQ(brake.waitFor("b"), 0) << "per address";

    // Short of the threshold, a failure long after the last starts the count again.
    brake.failed("c");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // The first failure of "c" is 1.1 s old and forgotten after 1 s, so this one counts as number
    // one of two and brings no wait.
    brake.failed("c");
    EXPECT_EQ(brake.waitFor("c"), 0);
    // Once braked, an address stays braked however long it waited.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // The last failure of "a" is now at least 2.2 s old, past both limits, yet a single new one
    // brakes it at once. Only the success below clears it.
    brake.failed("a");
    EXPECT_GT(brake.waitFor("a"), 0);
    brake.succeeded("a");
    EXPECT_EQ(brake.waitFor("a"), 0);
}

// Gives each test its own directory with a path for the accounts file, which does not exist until
// the test writes it.
class AccountsFile : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/jrl-accounts-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/accounts";
    }
    void TearDown() override
    {
        // rmdir removes only an empty directory, so the accounts file and the lock file beside it
        // have to go first.
        for (const char *f : {"/accounts", "/accounts.lock"})
            ::unlink((dir_ + f).c_str());
        ::rmdir(dir_.c_str());
    }
    std::string text() const
    {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir_, path_;
};

// Follows one file through a chain of edits, each building on the last: admin is added, op is
// added disabled, a refused edit must change nothing, and op is then replaced by addUser.
TEST_F(AccountsFile, EditsReplaceItWholeOrLeaveItAsItWas)
{
    bool replaced = false;
    std::string error;
    ASSERT_TRUE(
        Accounts::addUser(path_, "admin", Role::Administrator, "admin-pass", replaced, error))
        << error;
    ASSERT_TRUE(Accounts::edit(
        path_,
        [](std::map<std::string, Account> &all, std::string &) {
            // The last member is the enabled flag; false is what puts ":disabled" at the end of
            // the line checked below.
            all["op"] = Account{"op", Role::Operator, hashPassword("op-pass-1"), false};
            return true;
        },
        error))
        << error;
    struct stat st {
    };
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions: read and write for
    // the owner alone, since the file holds password hashes.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string written = text();
    // The leading newline shows that op has a line of its own after another one; "$y$" is the
    // prefix crypt gives yescrypt hashes.
    EXPECT_NE(written.find("\nop:Operator:$y$"), std::string::npos) << written;
    EXPECT_NE(written.find(":disabled\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("op-pass-1"), std::string::npos) << "only hashes";

    // Read back: a disabled account keeps its hash but cannot log in.
    Accounts read;
    ASSERT_TRUE(read.load(path_, error)) << error;
    ASSERT_TRUE(read.find("op"));
    EXPECT_FALSE(read.find("op")->enabled);
    // The password is the right one, so the refusal can come only from the disabled state; admin
    // below shows that verify does accept a valid login.
    EXPECT_FALSE(read.verify("op", "op-pass-1"));
    EXPECT_TRUE(read.verify("admin", "admin-pass"));

    // A refused change leaves the file alone; --add-user keeps an account's state.
    EXPECT_FALSE(Accounts::edit(
        path_,
        [](std::map<std::string, Account> &all, std::string &why) {
            // Empties the map before refusing, so the unchanged text afterwards proves that the
            // callback's changes reach the file only when it returns true.
            all.clear();
            why = "no";
            return false;
        },
        error));
    EXPECT_EQ(error, "no");
    EXPECT_EQ(text(), written);
    ASSERT_TRUE(Accounts::addUser(path_, "op", Role::ReadOnly, "op-pass-2", replaced, error));
    EXPECT_TRUE(replaced);
    ASSERT_TRUE(read.load(path_, error));
    // The role went from Operator to ReadOnly with the new password, but the account is still
    // disabled: setting a password must not quietly enable it.
    EXPECT_FALSE(read.find("op")->enabled);
    EXPECT_EQ(read.find("op")->role, Role::ReadOnly);
}

// The hash is a real one, so only the end of the line can be at fault: an unknown state, an empty
// state, or an extra colon. Each must fail the whole load with an error that shows the expected
// form.
TEST_F(AccountsFile, StatesOtherThanDisabledAreRefused)
{
    const std::string hash = hashPassword("x-pass-123");
    for (const std::string &line : {"a:ReadOnly:" + hash + ":locked", "a:ReadOnly:" + hash + ":",
                                    "a:Operator:" + hash + "::"}) {
        SCOPED_TRACE(line);
        // The temporary stream is closed at the end of this statement, so the line is on file
        // before load reads it, and opening it again truncates what the previous round left.
        std::ofstream(path_) << line << "\n";
        Accounts a;
        std::string error;
        EXPECT_FALSE(a.load(path_, error));
        EXPECT_NE(error.find("NAME:ROLE:HASH"), std::string::npos) << error;
    }
}

} // namespace
