// Every handler of the HTTP surface; api.cpp maps paths to them.
#pragma once

#include "http_types.h"

namespace vorsel::service {

struct ServiceContext;

// Sign-up, sign-in and the session calls.
HttpResponse signUpStart(ServiceContext& ctx, const HttpRequest& req);
HttpResponse signUpVerify(ServiceContext& ctx, const HttpRequest& req);
HttpResponse signInStart(ServiceContext& ctx, const HttpRequest& req);
HttpResponse signInVerify(ServiceContext& ctx, const HttpRequest& req);
HttpResponse getSession(ServiceContext& ctx, const HttpRequest& req);
HttpResponse signOut(ServiceContext& ctx, const HttpRequest& req);
HttpResponse requestPasswordReset(ServiceContext& ctx, const HttpRequest& req);
HttpResponse resetPassword(ServiceContext& ctx, const HttpRequest& req);
// The page a mailed reset link opens (HTML).
HttpResponse resetPasswordPage(ServiceContext& ctx, const HttpRequest& req);

// The profile and the code-confirmed account changes.
HttpResponse getMe(ServiceContext& ctx, const HttpRequest& req);
HttpResponse patchMe(ServiceContext& ctx, const HttpRequest& req);
HttpResponse usernameFree(ServiceContext& ctx, const HttpRequest& req);
HttpResponse putAvatar(ServiceContext& ctx, const HttpRequest& req);
HttpResponse deleteAvatar(ServiceContext& ctx, const HttpRequest& req);
HttpResponse getAvatar(ServiceContext& ctx, const HttpRequest& req, const std::string& userId);
HttpResponse passwordCode(ServiceContext& ctx, const HttpRequest& req);
HttpResponse changePassword(ServiceContext& ctx, const HttpRequest& req);
HttpResponse emailCode(ServiceContext& ctx, const HttpRequest& req);
HttpResponse emailNew(ServiceContext& ctx, const HttpRequest& req);
HttpResponse changeEmail(ServiceContext& ctx, const HttpRequest& req);
HttpResponse deleteCode(ServiceContext& ctx, const HttpRequest& req);
HttpResponse deleteAccount(ServiceContext& ctx, const HttpRequest& req);
HttpResponse revokeOtherSessions(ServiceContext& ctx, const HttpRequest& req);

// Sync.
HttpResponse syncPush(ServiceContext& ctx, const HttpRequest& req);
HttpResponse syncPull(ServiceContext& ctx, const HttpRequest& req);
// Turns records deleted longer ago than the retention into tombstones, and drops old tombstones
// (raising each workspace's horizon). Runs on a timer.
void purgeDeletedRecords(ServiceContext& ctx);
// A notice from another service process that a workspace grew: pokes the members connected here.
void receiveGrowthNotice(ServiceContext& ctx, const std::string& text);

// Appearance, vault, client errors, releases.
HttpResponse getAppearance(ServiceContext& ctx, const HttpRequest& req);
HttpResponse postAppearance(ServiceContext& ctx, const HttpRequest& req);
HttpResponse getVault(ServiceContext& ctx, const HttpRequest& req);
HttpResponse setVaultPin(ServiceContext& ctx, const HttpRequest& req);
HttpResponse unlockVault(ServiceContext& ctx, const HttpRequest& req);
HttpResponse reportClientError(ServiceContext& ctx, const HttpRequest& req);
HttpResponse releaseFeed(ServiceContext& ctx, const HttpRequest& req);
HttpResponse releaseFile(ServiceContext& ctx, const HttpRequest& req, const std::string& rest);

}  // namespace vorsel::service
