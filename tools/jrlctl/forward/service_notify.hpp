// service_notify.hpp - telling systemd how forward is doing (sd_notify): ready once the cursor
// is read, a watchdog keep-alive while it runs, stopping at the end. Without NOTIFY_SOCKET (not
// run by systemd) these do nothing.
#pragma once

#include <string>

namespace jrlctl
{

void notifyReady(const std::string &status);
void notifyStatus(const std::string &status);
// Sends WATCHDOG=1 when the service has a watchdog and half its interval passed since the last.
void notifyWatchdog();
void notifyStopping();

} // namespace jrlctl
