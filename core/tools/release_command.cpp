// `vorsel-cli release`: the signing key of the desktop packages, their signatures and the entries of
// the service's release feed.
#include "tools/cli.h"

#include "model/errors.h"
#include "update/minisign.h"
#include "update/release.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vorsel::cli {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

constexpr std::string_view kUsage =
    "  vorsel-cli release keygen --secret FILE --public FILE [--comment TEXT]\n"
    "      Makes a new signing key pair in the minisign formats. The secret key file is written\n"
    "      readable only by you and never replaces an existing one; it is encrypted when\n"
    "      VORSEL_RELEASE_KEY_PASSWORD is set. Prints {\"publicKey\"}: the 152-character form the\n"
    "      program's configuration and a package's release file keep.\n"
    "  vorsel-cli release public --key SECRET\n"
    "      The public half of a secret key file: {\"publicKey\"}.\n"
    "  vorsel-cli release sign --key SECRET PACKAGE\n"
    "      Writes PACKAGE.minisig: {\"signature\"}.\n"
    "  vorsel-cli release verify --public KEY PACKAGE\n"
    "      Checks PACKAGE.minisig against KEY (a public key file or its 152-character form):\n"
    "      {\"ok\": true, \"trustedComment\"}, or exit code 2 with the reason.\n"
    "  vorsel-cli release publish --key SECRET --releases-dir DIR --version V --platform P\n"
    "                             [--notes FILE] PACKAGE\n"
    "      Puts PACKAGE and its signature where `vorsel-server --releases-dir DIR` lists them\n"
    "      (DIR/V/P/), replacing that platform's earlier package of V: {\"version\", \"platform\",\n"
    "      \"file\", \"signature\"}.\n"
    "\n"
    "      The secret key's password, when it has one, is read from VORSEL_RELEASE_KEY_PASSWORD.\n";

// Every VorselError thrown here reaches main, which prints its message and exits with 2.
[[noreturn]] void refuse(std::string message) { throw VorselError(codes::kValidation, std::move(message)); }

std::string readText(const fs::path& file) {
  // Binary mode reads the bytes unchanged, with no line-ending translation.
  std::ifstream in(file, std::ios::binary);
  if (!in) refuse("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes FILE.tmp and renames it over FILE, so FILE holds either its earlier content or the whole
// new text; the mode is set on the temporary file first, so the renamed file appears with that
// mode already applied.
void writeText(const fs::path& file, const std::string& text, fs::perms mode) {
  fs::path temporary = file;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) refuse("cannot write " + file.string());
    out << text;
    // A failed flush is treated like a failed open, before the rename could put a partial file in
    // place.
    if (!out.flush()) refuse("cannot write " + file.string());
  }
  std::error_code ec;
  fs::permissions(temporary, mode, ec);
  fs::rename(temporary, file, ec);
  if (ec) refuse("cannot write " + file.string() + ": " + ec.message());
}

// An unset variable gives the empty string, which is passed to the key functions as the password.
std::string password() {
  const char* p = std::getenv("VORSEL_RELEASE_KEY_PASSWORD");
  return p ? p : "";
}

MinisignSecretKey secretKey(const Arguments& args) {
  std::string why;
  // The file named by --key is read and parsed with the password; a parse failure comes back as
  // text in why and becomes the refusal message.
  auto key = parseMinisignSecretKey(readText(std::string(args.required("key"))), password(), &why);
  if (!key) refuse("the secret key cannot be used: " + why);
  return *key;
}

std::string_view onePackage(const Arguments& args, std::string_view sub) {
  if (args.positional().size() != 1) throw UsageError("release " + std::string(sub) + " takes exactly one PACKAGE");
  return args.positional()[0];
}

// The trusted comment is "timestamp:" with the current Unix time in seconds, then, separated by
// tabs, the file name and "hashed"; for dist/app.zip it reads timestamp:N, tab, file:app.zip, tab,
// hashed.
std::string trustedComment(const fs::path& package) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return "timestamp:" + std::to_string(seconds.count()) + "\tfile:" + package.filename().string() + "\thashed";
}

int keygen(std::span<const std::string_view> words, std::ostream& out) {
  Arguments args(words, {"secret", "public", "comment"});
  if (!args.positional().empty()) throw UsageError("release keygen takes no positional arguments");
  fs::path secretFile(args.required("secret")), publicFile(args.required("public"));
  std::error_code ec;
  // The check comes before any key is generated, so an existing secret key file stops the command
  // with nothing written; the public key file has no such check.
  if (fs::exists(secretFile, ec)) refuse(secretFile.string() + " exists; a signing key is never replaced");
  std::string comment(args.option("comment").value_or(""));
  auto secret = generateMinisignKey();
  auto pub = publicKeyOf(secret);
  // The secret key file is readable and writable by its owner only; the public key file below also
  // gets group and others read.
  writeText(secretFile, minisignSecretKeyFile(secret, password()), fs::perms::owner_read | fs::perms::owner_write);
  writeText(publicFile, minisignPublicKeyFile(pub, comment),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // The printed text carries the same comment as the public key file.
  printJson(out, json::object{{"publicKey", minisignPublicKeyText(pub, comment)}});
  return 0;
}

int publicHalf(std::span<const std::string_view> words, std::ostream& out) {
  Arguments args(words, {"key"});
  // The public key text is printed with an empty comment.
  printJson(out, json::object{{"publicKey", minisignPublicKeyText(publicKeyOf(secretKey(args)), "")}});
  return 0;
}

int sign(std::span<const std::string_view> words, std::ostream& out) {
  Arguments args(words, {"key"});
  fs::path package(onePackage(args, "sign"));
  auto key = secretKey(args);
  // The signature sits beside the package as PACKAGE.minisig.
  fs::path signature = package.string() + ".minisig";
  writeText(signature, signMinisignFile(key, package, trustedComment(package)),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  printJson(out, json::object{{"signature", signature.string()}});
  return 0;
}

int verify(std::span<const std::string_view> words, std::ostream& out) {
  Arguments args(words, {"public"});
  fs::path package(onePackage(args, "verify"));
  std::string keyText(args.required("public"));
  std::error_code ec;
  // --public is taken as a path when a regular file of that name exists, and otherwise as the key
  // text itself.
  if (fs::is_regular_file(keyText, ec)) keyText = readText(keyText);
  auto key = parseMinisignPublicKey(keyText);
  if (!key) refuse("--public is not a public key");
  auto signature = parseMinisignSignature(readText(package.string() + ".minisig"));
  if (!signature) refuse(package.string() + ".minisig is not a signature");
  std::string why;
  // A failed check throws with its reason, so ok true is printed only for a signature that
  // verified.
  if (!verifyMinisignFile(*key, *signature, package, &why)) refuse(package.string() + ": " + why);
  printJson(out, json::object{{"ok", true}, {"trustedComment", signature->trustedComment}});
  return 0;
}

int publish(std::span<const std::string_view> words, std::ostream& out) {
  Arguments args(words, {"key", "releases-dir", "version", "platform", "notes"});
  fs::path package(onePackage(args, "publish"));
  std::string version(args.required("version")), platform(args.required("platform"));
  // safe accepts non-empty strings of letters, digits, '.', '_' and '-' that do not start with a
  // dot, so version, platform and file name cannot add path separators or climb out of the
  // releases directory with "..".
  auto safe = [](std::string_view s) {
    return !s.empty() && s[0] != '.' &&
           s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") == std::string_view::npos;
  };
  if (!parseVersion(version) || !safe(version)) throw UsageError("--version must be a version such as 1.0.141");
  if (!safe(platform)) throw UsageError("--platform must be letters, digits, '.', '-' or '_'");
  std::string name = package.filename().string();
  if (!safe(name)) throw UsageError("the package's file name must be letters, digits, '.', '-' or '_'");
  auto key = secretKey(args);

  // The layout is DIR/V/P/, one directory per version and platform.
  fs::path dir = fs::path(args.required("releases-dir")) / version / platform;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) refuse("cannot make " + dir.string() + ": " + ec.message());
  // The feed lists one package per platform and version: earlier ones go.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string n = entry.path().filename().string();
    // Everything in the platform directory other than the package's own name and its .minisig is
    // removed, including other packages and leftover .incoming- copies; a package of the same name
    // is replaced by the rename below.
    if (n != name && n != name + ".minisig") fs::remove_all(entry.path(), ec);
  }
  fs::path target = dir / name;
  // The copy gets a dot-prefixed name, which safe never allows for a package name, so it cannot
  // collide with a served file before the rename.
  fs::path temporary = dir / (".incoming-" + name);
  fs::copy_file(package, temporary, fs::copy_options::overwrite_existing, ec);
  if (ec) refuse("cannot copy " + package.string() + ": " + ec.message());
  fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read, ec);
  // The signature is made over the copy that will be served.
  std::string signature = signMinisignFile(key, temporary, trustedComment(target));
  // The rename puts the signed copy in place; its signature file is written only afterwards,
  // through writeText.
  fs::rename(temporary, target, ec);
  if (ec) refuse("cannot place " + target.string() + ": " + ec.message());
  writeText(target.string() + ".minisig", signature,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // Release notes go to DIR/V/notes.md, shared by all platforms of the version and replaced by
  // each publish that passes --notes.
  if (auto notes = args.option("notes"))
    writeText(fs::path(args.required("releases-dir")) / version / "notes.md", readText(std::string(*notes)),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  printJson(out, json::object{{"version", version},
                              {"platform", platform},
                              {"file", target.string()},
                              {"signature", target.string() + ".minisig"}});
  return 0;
}

// Each subcommand parses its own words with its own set of known options.
struct Subcommand {
  std::string_view name;
  int (*run)(std::span<const std::string_view>, std::ostream&);
};

constexpr Subcommand kSubcommands[] = {
    {"keygen", keygen}, {"public", publicHalf}, {"sign", sign}, {"verify", verify}, {"publish", publish}};

// The first word names the subcommand and the rest go to it; an empty list or an unknown name is a
// usage error.
int runRelease(std::span<const std::string_view> args, std::ostream& out) {
  if (args.empty()) throw UsageError("release needs a subcommand: keygen, public, sign, verify or publish");
  for (const auto& sub : kSubcommands)
    if (sub.name == args[0]) return sub.run(args.subspan(1), out);
  throw UsageError("unknown release subcommand '" + std::string(args[0]) + "'");
}

}  // namespace

const Command kReleaseCommand{"release", "package signing keys, signatures and release feed entries", kUsage,
                              runRelease};

}  // namespace vorsel::cli
