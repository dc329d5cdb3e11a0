// Everything a handler can reach: options, database, mail, realtime connections, limits, clock.
#pragma once

#include "clock/clock.h"
#include "connection_budget.h"
#include "database.h"
#include "mailer.h"
#include "rate_limiter.h"
#include "realtime.h"
#include "service/service.h"

#include <memory>

namespace vorsel {
class MutationRegistry;
}
#include <string>

namespace vorsel::service {

struct ServiceContext {
  ServiceOptions options;
  std::unique_ptr<Database> db;
  std::unique_ptr<Mailer> mailer;
  RealtimeHub hub;
  RateLimiter limiter;
  std::unique_ptr<ConnectionBudget> budget;
  const Clock* clock = &SystemClock::instance();
  const MutationRegistry* registry = nullptr;  // the shared handlers; null: every push is refused
  std::string publicOrigin;  // links in mails point here
  std::string localOrigin;   // the listening socket's own origin
  std::string instanceId;    // this process among the service processes of one database

  std::int64_t now() const { return clock->nowMs(); }
};

}  // namespace vorsel::service
